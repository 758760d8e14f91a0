// Baseline JPEG decoding with libjpeg-turbo behind the firmware's own file calls and results.

#include "graphics/Media.h"

#include "base/FileHelpers.h"
#include "base/MessageText.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include <jpeglib.h>
#include <jerror.h>

namespace {

// libjpeg's own allocations (row buffers, tables) stay below this.
constexpr long kJpegMemoryLimit = 512 * 1024;
constexpr int kInputChunk = 4096;
// Pixels of the file's picture decoded between two looks at the DecodeBound (a few ms at most),
// and bytes of the file read between two looks at its clock.
constexpr uint64_t kPixelsBetweenLooks = uint64_t(1) << 18;
constexpr uint64_t kBytesBetweenLooks = uint64_t(1) << 18;

struct ErrorManager
{
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

struct Source
{
    jpeg_source_mgr base;
    FILE** file;
    // Bytes read or skipped so far, those since the last look at the clock, and whether the
    // DecodeBound stopped the reading.
    uint64_t consumed;
    uint64_t sinceLook;
    bool cut;
    JOCTET buffer[kInputChunk];
};

// The input is looked at as it comes: a file of a start marker and gigabytes of zeros is read in
// libjpeg's search for the next marker, before any row is decoded.
[[noreturn]] void cutReading(j_decompress_ptr cinfo, Source* src)
{
    src->cut = true;
    Media::errorText.assign("JPEG decoding past its bound");
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Every failure and every warning (corrupt data, a file that ends early) ends the decoding.
[[noreturn]] void failDecoding(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    Media::errorText.assign(text);
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void emitMessage(j_common_ptr cinfo, int level)
{
    if (level < 0)
        failDecoding(cinfo);
}

void outputMessage(j_common_ptr) {}

void initSource(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr cinfo)
{
    Source* src = reinterpret_cast<Source*>(cinfo->src);
    if (Media::DecodeBound::tooLong(src->consumed))
        cutReading(cinfo, src);
    if (src->sinceLook >= kBytesBetweenLooks) {
        src->sinceLook = 0;
        if (Media::DecodeBound::passed())
            cutReading(cinfo, src);
    }
    int count = 0;
    // Bytes in memory: all of them were in the buffer.
    if (!src->file) {
        cinfo->err->msg_code = JWRN_JPEG_EOF;
        failDecoding(reinterpret_cast<j_common_ptr>(cinfo));
    }
    readFile(reinterpret_cast<char*>(src->buffer), kInputChunk, src->file, &count);
    if (count <= 0) {
        cinfo->err->msg_code = JWRN_JPEG_EOF;
        failDecoding(reinterpret_cast<j_common_ptr>(cinfo));
    }
    src->consumed += static_cast<unsigned>(count);
    src->sinceLook += static_cast<unsigned>(count);
    src->base.next_input_byte = src->buffer;
    src->base.bytes_in_buffer = static_cast<size_t>(count);
    return TRUE;
}

void skipInput(j_decompress_ptr cinfo, long bytes)
{
    if (bytes <= 0)
        return;
    Source* src = reinterpret_cast<Source*>(cinfo->src);
    if (static_cast<size_t>(bytes) <= src->base.bytes_in_buffer) {
        src->base.next_input_byte += bytes;
        src->base.bytes_in_buffer -= static_cast<size_t>(bytes);
        return;
    }
    const unsigned long skip = static_cast<unsigned long>(bytes) - src->base.bytes_in_buffer;
    src->base.bytes_in_buffer = 0;
    src->consumed += skip;
    if (Media::DecodeBound::tooLong(src->consumed))
        cutReading(cinfo, src);
    const unsigned long to = src->file ? fTell(src->file) + skip : 0;
    if (!src->file || to > 0xFFFFFFFFul || fSeek(static_cast<unsigned>(to), src->file) != 0) {
        cinfo->err->msg_code = JWRN_JPEG_EOF;
        failDecoding(reinterpret_cast<j_common_ptr>(cinfo));
    }
}

void termSource(j_decompress_ptr) {}

int scaleShift(unsigned w, unsigned h, bool eighth)
{
    if (eighth || w > 1024 || h > 768)
        return 3;
    if (w > 640 || h > 480)
        return 2;
    if (w > 320 || h > 240)
        return 1;
    return 0;
}

// The further halvings (to 1/8 in all) that keep w x h at least fitW x fitH.
int fitShift(unsigned w, unsigned h, int shift, unsigned fitW, unsigned fitH)
{
    if (fitW == 0 && fitH == 0)
        return shift;
    while (shift < 3 && (w >> (shift + 1)) >= fitW && (h >> (shift + 1)) >= fitH)
        ++shift;
    return shift;
}

struct FitSize
{
    unsigned w;
    unsigned h;
    unsigned* fullW;
    unsigned* fullH;
};

// The decoding itself, apart so that nothing with a destructor lives across setjmp.
int decode(jpeg_decompress_struct* cinfo, ErrorManager* err, Source* src, unsigned char** pixels, unsigned* w,
           unsigned* h, bool eighth, const FitSize& fit)
{
    volatile int result = 6;
    unsigned char* volatile block = nullptr;
    if (setjmp(err->jump) == 0) {
        jpeg_create_decompress(cinfo);
        cinfo->mem->max_memory_to_use = kJpegMemoryLimit;
        cinfo->src = &src->base;
        jpeg_read_header(cinfo, TRUE);
        // A decoder of baseline files: progressive and arithmetic-coded files are refused.
        if (cinfo->progressive_mode || cinfo->arith_code) {
            Media::errorText.assign("Unsupported JPEG process");
        } else {
            const int least = scaleShift(cinfo->image_width, cinfo->image_height, eighth);
            const int s = fitShift(cinfo->image_width, cinfo->image_height, least, fit.w, fit.h);
            if (fit.fullW)
                *fit.fullW = cinfo->image_width >> least;
            if (fit.fullH)
                *fit.fullH = cinfo->image_height >> least;
            const unsigned outW = cinfo->image_width >> s;
            const unsigned outH = cinfo->image_height >> s;
            const bool tooLarge = Media::DecodeBound::tooLarge(static_cast<uint64_t>(outW) * outH);
            block = outW && outH && !tooLarge
                        ? Media::createImage(static_cast<int>(outW), static_cast<int>(outH), 24)
                        : nullptr;
            if (tooLarge) {
                Media::errorText.assign("JPEG picture past its bound");
                src->cut = true;
            } else if (!outW || !outH) {
                Media::errorText.assign("Empty JPEG picture");
            } else if (!block) {
                Media::errorText.assign(messageText(314));
                result = 1;
            } else {
                cinfo->scale_num = 1;
                cinfo->scale_denom = 1u << s;
                cinfo->out_color_space = JCS_EXT_BGR;
                jpeg_start_decompress(cinfo);
                if (cinfo->output_width < outW || cinfo->output_height < outH || cinfo->output_components != 3)
                    failDecoding(reinterpret_cast<j_common_ptr>(cinfo));
                JSAMPARRAY row = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                            cinfo->output_width * 3, 1);
                // The time a picture takes grows with its pixels, read whether reduced or not: the
                // bound is looked at between rows, every kPixelsBetweenLooks of them.
                const uint64_t rowPixels = static_cast<uint64_t>(cinfo->image_width) << s;
                uint64_t sinceLook = 0;
                bool cut = false;
                for (unsigned y = 0; y < outH; ++y) {
                    sinceLook += rowPixels;
                    if (sinceLook >= kPixelsBetweenLooks) {
                        sinceLook = 0;
                        if (Media::DecodeBound::passed()) {
                            cut = true;
                            break;
                        }
                    }
                    if (jpeg_read_scanlines(cinfo, row, 1) != 1)
                        failDecoding(reinterpret_cast<j_common_ptr>(cinfo));
                    std::memcpy(block + static_cast<size_t>(y) * outW * 3, row[0], static_cast<size_t>(outW) * 3);
                }
                if (cut) {
                    Media::errorText.assign("JPEG decoding past its time");
                    result = Media::DECODE_CUT;
                } else {
                    *pixels = block;
                    *w = outW;
                    *h = outH;
                    block = nullptr;
                    result = 0;
                }
            }
        }
    }
    if (src->cut)
        result = Media::DECODE_CUT;
    Media::deleteImage(block);
    jpeg_destroy_decompress(cinfo);
    return result;
}

// Decodes from an open file (data null) or from bytes in memory (file null), with the error
// manager and the reading set up alike for both.
int decodeFrom(FILE** file, const unsigned char* data, size_t size, unsigned char** pixels, unsigned* w, unsigned* h,
               bool eighth, const FitSize& fit)
{
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = failDecoding;
    err.base.emit_message = emitMessage;
    err.base.output_message = outputMessage;
    Source* src = new (std::nothrow) Source;
    if (!src) {
        Media::errorText.assign(messageText(314));
        return 1;
    }
    src->file = file;
    src->consumed = 0;
    src->sinceLook = 0;
    src->cut = false;
    src->base.init_source = initSource;
    src->base.fill_input_buffer = fillInput;
    src->base.skip_input_data = skipInput;
    src->base.resync_to_restart = jpeg_resync_to_restart;
    src->base.term_source = termSource;
    src->base.next_input_byte = data;
    src->base.bytes_in_buffer = data ? size : 0;
    const int result = decode(&cinfo, &err, src, pixels, w, h, eighth, fit);
    delete src;
    return result;
}

int decodeJpgFile(unsigned char** pixels, unsigned* w, unsigned* h, const char* path, bool eighth, const FitSize& fit);

} // namespace

int Media::createJpgFromFile(unsigned char** pixels, unsigned* w, unsigned* h, const char* path, bool eighth)
{
    return decodeJpgFile(pixels, w, h, path, eighth, FitSize{0, 0, nullptr, nullptr});
}

int Media::createJpgFromFile(unsigned char** pixels, unsigned* w, unsigned* h, const char* path, unsigned fitW,
                             unsigned fitH, unsigned* fullW, unsigned* fullH)
{
    return decodeJpgFile(pixels, w, h, path, false, FitSize{fitW, fitH, fullW, fullH});
}

int Media::createJpgFromBytes(unsigned char** pixels, unsigned* w, unsigned* h, const unsigned char* data, size_t size)
{
    if (!pixels || !w || !h || !data)
        return 1;
    return decodeFrom(nullptr, data, size, pixels, w, h, false, FitSize{0, 0, nullptr, nullptr});
}

namespace {

int decodeJpgFile(unsigned char** pixels, unsigned* w, unsigned* h, const char* path, bool eighth, const FitSize& fit)
{
    using Media::errorText;
    if (!pixels || !w || !h)
        return 1;
    FILE* file = nullptr;
    const int opened = openFileRead(path, &file);
    if (opened != 0) {
        errorText.assign(messageText(318));
        return opened;
    }
    const int result = decodeFrom(&file, nullptr, 0, pixels, w, h, eighth, fit);
    closeFile(&file);
    return result;
}

} // namespace
