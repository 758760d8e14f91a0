/*
 * Turns blocks of samples into twelve filtered cepstra plus a log energy, and judges separately
 * whether the sound is voiced. VoiceMFCC::init() must run first, as it fills the windows, tables
 * and filter coefficients and sets up the detector. For each block addSamples() rebuilds frame
 * from the ring and updateMFCC() then works through that frame in place, so the two calls belong
 * together in this order. The detector keeps its own history of raw samples. The FFT and RASTA
 * coefficients are shared by all instances.
 */
#include "voicerec/VoiceMFCC.h"

#include <QDebug>

#include <cmath>
#include <cstring>

Q_LOGGING_CATEGORY(lcVoiceRec, "vela.voicerec", QtInfoMsg)

namespace {

constexpr float cPI = 3.14159265358979f;

// Entry j holds the rotation by pi / 2^j; stage l of FFT() uses entry l - 1, so nine entries limit
// m to 9.
float sintbl_fft[9];
float costbl_fft[9];
bool fft_initialized = false;

float rasta_fir_coeffs[5];
float rasta_iir_coeffs[1];

} // namespace

void FFT(float* re, float* im, int m)
{
    if (m < 0 || m > 9)
        return;
    if (!fft_initialized) {
        for (int j = 0; j < 9; ++j) {
            const float angle = cPI / static_cast<float>(1 << j);
            costbl_fft[j] = std::cos(angle);
            sintbl_fft[j] = -std::sin(angle);
        }
        fft_initialized = true;
    }
    const int n = 1 << m;
    // Puts the points in bit-reversed order, with j counting from the top bit down: for n = 8, i =
    // 1, 2, 3 gives j = 4, 2, 6. Swapping just when i < j keeps a pair from being swapped back.
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j |= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    for (int l = 1; l <= m; ++l) {
        const int span = 1 << l;
        const int half = span >> 1;
        const float wr = costbl_fft[l - 1];
        const float wi = sintbl_fft[l - 1];
        float ur = 1.0f;
        float ui = 0.0f;
        for (int j = 0; j < half; ++j) {
            for (int i = j; i < n; i += span) {
                const int ip = i + half;
                const float tr = re[ip] * ur - im[ip] * ui;
                const float ti = re[ip] * ui + im[ip] * ur;
                re[ip] = re[i] - tr;
                im[ip] = im[i] - ti;
                re[i] += tr;
                im[i] += ti;
            }
            const float next = ur * wr - ui * wi;
            ui = ur * wi + ui * wr;
            ur = next;
        }
    }
}

float Mel(int k, float fres)
{
    return 1127.0f * std::log(1.0f + static_cast<float>(k - 1) * fres);
}

void ZMeanFrame(float* x, int n)
{
    if (n <= 0)
        return;
    float sum = 0;
    for (int i = 0; i < n; ++i)
        sum += x[i];
    const float mean = sum / static_cast<float>(n);
    for (int i = 0; i < n; ++i)
        x[i] -= mean;
}

void PreEmphasise(float* x, int n, float k)
{
    if (n <= 0)
        return;
    // Runs backwards so that x[i - 1] is still the unfiltered sample. The first sample has no
    // predecessor and counts as its own: at k = 0.97 it keeps 0.03 of its value.
    for (int i = n - 1; i >= 1; --i)
        x[i] -= k * x[i - 1];
    x[0] *= 1.0f - k;
}

void Hamming(float* x, int n, const float* w)
{
    for (int i = 0; i < n; ++i)
        x[i] *= w[i];
}

float CalcLogRawE(float* x, int n)
{
    if (n <= 0)
        return 0;
    float sum = 0;
    for (int i = 0; i < n; ++i)
        sum += x[i] * x[i];
    return std::log(1.0f + sum);
}

void Corr(float* x, int n, int lagMin, int lagMax, float* out, float* norm)
{
    float sum = 0;
    for (int i = 0; i < n; ++i)
        sum += x[i] * x[i];
    out[0] = sum / static_cast<float>(n);
    if (norm)
        out[0] *= norm[0];
    for (int k = lagMin; k < lagMax && k < n; ++k) {
        float s = 0;
        for (int i = 0; i < n - k; ++i)
            s += x[i] * x[i + k];
        out[k] = s / static_cast<float>(n - k);
        if (norm)
            out[k] *= norm[k];
    }
}

RastaFilter::RastaFilter() : inputs{}, output(0) {}

float RastaFilter::processFilter(float x, bool warmUp)
{
    float y = x;
    // The input weights add up to 0, so a constant input dies away through the 0.94 feedback:
    // after the warm-up a steady c gives 0.94c, then 0.8836c.
    if (!warmUp) {
        y = rasta_fir_coeffs[0] * x + rasta_fir_coeffs[1] * inputs[0] + rasta_fir_coeffs[2] * inputs[1] +
            rasta_fir_coeffs[3] * inputs[2] + rasta_fir_coeffs[4] * inputs[3] + rasta_iir_coeffs[0] * output;
    }
    output = y;
    inputs[4] = inputs[3];
    inputs[3] = inputs[2];
    inputs[2] = inputs[1];
    inputs[1] = inputs[0];
    inputs[0] = x;
    return y;
}

void VoiceVADCorr::init()
{
    lagMin = 55;
    lagMax = 132;
    clarity = 0;
    harmonicity = 0;
    voicedBits = 0;
    std::memset(history, 0, sizeof history);
    std::memset(work, 0, sizeof work);
    std::memset(result, 0, sizeof result);
    for (int i = 0; i < cVOICE_FRAME; ++i)
        hannWindow[i] = 0.5f - 0.5f * std::cos(2.0f * cPI * static_cast<float>(i) / 255.0f);
    std::memset(windowNorm, 0, sizeof windowNorm);
    // The window's own autocorrelation, inverted below, later cancels the fall-off that the window
    // causes at longer lags. Corr() fills index 0 and the lags in range, so just those are
    // inverted; the rest stay 0.
    Corr(hannWindow, cVOICE_FRAME, lagMin, lagMax, windowNorm, nullptr);
    windowNorm[0] = 1.0f / windowNorm[0];
    for (int k = lagMin; k < lagMax; ++k)
        windowNorm[k] = 1.0f / windowNorm[k];
}

void VoiceVADCorr::processVAD(const short* samples, int n, bool inWord)
{
    if (n < 0)
        n = 0;
    if (n > cVOICE_FRAME) {
        samples += n - cVOICE_FRAME;
        n = cVOICE_FRAME;
    }
    // Slides the history by n: with n = 100 the newest 156 old samples move to the front and the
    // block fills 156 ... 255. The clamp above keeps the size from going negative.
    std::memmove(history, history + n, sizeof(float) * static_cast<size_t>(cVOICE_FRAME - n));
    for (int i = 0; i < n; ++i)
        history[cVOICE_FRAME - n + i] = static_cast<float>(samples[i]);
    for (int i = 0; i < cVOICE_FRAME; ++i)
        work[i] = history[i] * hannWindow[i];
    Corr(work, cVOICE_FRAME, lagMin, lagMax, result, windowNorm);
    const float r0 = result[0];
    float peak = result[lagMin];
    float dmin = 0;
    float dmax = 0;
    for (int k = lagMin; k < lagMax; ++k) {
        if (result[k] > peak)
            peak = result[k];
        // Acts as the distance between the signal and itself shifted by k, small where k is a
        // pitch period. The fabs covers a normalised lag value above r0.
        const float d = std::sqrt(2.0f * std::fabs(r0 - result[k]));
        if (k == lagMin || d < dmin)
            dmin = d;
        if (k == lagMin || d > dmax)
            dmax = d;
    }
    harmonicity = std::log(1.0f + std::fabs(peak / (r0 - peak)));
    clarity = 1.0f - dmin / dmax;
    // A three-frame history: outside a word voiced frames build 4, 6, 7 from 0, while inside a
    // word one voiced frame sets 7 at once. An all-zero history makes both measures NaN, which
    // fails the comparisons and counts as unvoiced.
    voicedBits = static_cast<uint8_t>(voicedBits >> 1);
    if (clarity > 0.65f && harmonicity > 1.4f)
        voicedBits |= inWord ? 7 : 4;
    qCDebug(lcVoiceRec).nospace() << "Clarity: " << clarity << ", harmonicity: " << harmonicity;
}

void VoiceMFCC::init()
{
    rastaWarmUp = 0;
    ringPos = 0;
    vad.init();
    for (int i = 0; i < cVOICE_FRAME; ++i)
        hammingWindow[i] = 0.54f - 0.46f * std::cos(2.0f * cPI * static_cast<float>(i) / 255.0f);
    for (int c = 1; c <= cVOICE_CEPSTRA; ++c) {
        for (int j = 1; j <= cVOICE_CHANNELS; ++j)
            dctTable[c - 1][j - 1] = std::cos(static_cast<float>(c) * (cPI / 24.0f) * (static_cast<float>(j) - 0.5f));
    }
    std::memset(ring, 0, sizeof ring);
    std::memset(frame, 0, sizeof frame);
    for (int n = 1; n <= cVOICE_CEPSTRA; ++n)
        lifter[n - 1] = 1.0f + 11.0f * std::sin(cPI * static_cast<float>(n) / 22.0f);
    rasta_fir_coeffs[0] = 2.0f / 10.0f;
    rasta_fir_coeffs[1] = 1.0f / 10.0f;
    rasta_fir_coeffs[2] = 0.0f / 10.0f;
    rasta_fir_coeffs[3] = -1.0f / 10.0f;
    rasta_fir_coeffs[4] = -0.2f;
    rasta_iir_coeffs[0] = 0.94f;
    InitFBank();
}

void VoiceMFCC::InitFBank()
{
    klo = 2;
    khi = 128;
    fres = 0.0615234375f;
    // khi + 1 is the bin at half the sampling rate: fres is 43.07 Hz in units of 700 Hz, and 256
    // such bins make 11025 Hz.
    const float mhi = Mel(khi + 1, fres);
    centreMel[0] = 0;
    for (int c = 1; c <= cVOICE_CHANNELS + 1; ++c)
        centreMel[c] = (static_cast<float>(c) / 25.0f) * mhi;
    loChan[0] = -1;
    loWt[0] = 0;
    int chan = 1;
    for (int k = 1; k <= 128; ++k) {
        if (k < klo || k > khi) {
            loChan[k] = -1;
            continue;
        }
        const float mel = Mel(k, fres);
        // chan never steps back because mel grows with k. Centres lie about 98.4 mel apart: bin 3
        // at 130.8 mel falls between centres 1 and 2, so loChan is 1 and its lower weight (196.8 -
        // 130.8) / 98.4 = 0.67.
        while (chan <= cVOICE_CHANNELS + 1 && mel > centreMel[chan])
            ++chan;
        loChan[k] = static_cast<int16_t>(chan - 1);
    }
    for (int k = 1; k <= 128; ++k) {
        if (k < klo || k > khi) {
            loWt[k] = 0;
            continue;
        }
        const int ch = loChan[k];
        const float mel = Mel(k, fres);
        if (ch > cVOICE_CHANNELS)
            loWt[k] = 0; // above the top centre: no bank above it
        else if (ch > 0)
            loWt[k] = (centreMel[ch + 1] - mel) / (centreMel[ch + 1] - centreMel[ch]);
        else
            loWt[k] = (centreMel[1] - mel) / centreMel[1];
    }
}

void VoiceMFCC::addSamples(const short* samples, int n)
{
    if (n < 0)
        n = 0;
    if (n > cVOICE_FRAME) {
        samples += n - cVOICE_FRAME;
        n = cVOICE_FRAME;
    }
    for (int i = 0; i < n; ++i) {
        ring[ringPos] = static_cast<float>(samples[i]);
        ringPos = (ringPos + 1) % cVOICE_FRAME;
    }
    // ringPos is the oldest sample: at 100, samples 100 ... 255 come first and 0 ... 99 after.
    const int tail = cVOICE_FRAME - ringPos;
    std::memcpy(frame, ring + ringPos, sizeof(float) * static_cast<size_t>(tail));
    std::memcpy(frame + tail, ring, sizeof(float) * static_cast<size_t>(ringPos));
}

void VoiceMFCC::updateMFCC(bool)
{
    WMP_calc(features);
}

void VoiceMFCC::WMP_calc(float* out)
{
    ZMeanFrame(frame, cVOICE_FRAME);
    PreEmphasise(frame, cVOICE_FRAME, 0.97f);
    Hamming(frame, cVOICE_FRAME, hammingWindow);
    const float energy = CalcLogRawE(frame, cVOICE_FRAME);
    MakeFBank(frame, cVOICE_FRAME);
    MakeMFCC(out);
    WeightCepstrum(out);
    Rasta(out, cVOICE_CEPSTRA);
    out[cVOICE_CEPSTRA] = energy;
}

void VoiceMFCC::MakeFBank(float* x, int n)
{
    if (n > cVOICE_FRAME)
        n = cVOICE_FRAME;
    for (int i = 0; i <= cVOICE_FRAME; ++i) {
        fftRe[i] = i < n ? x[i] : 0.0f;
        fftIm[i] = 0.0f;
    }
    FFT(fftRe, fftIm, 8);
    for (int c = 0; c <= cVOICE_CHANNELS; ++c)
        fbank[c] = 0;
    float sum = 0;
    for (int i = 0; i <= khi; ++i) {
        fftRe[i] = fftRe[i] * fftRe[i] + fftIm[i] * fftIm[i];
        sum += fftRe[i];
    }
    // Scaling by the mean power makes the bank follow the spectrum's shape rather than loudness; a
    // near-silent frame is left unscaled to avoid dividing by almost 0.
    const float mean = sum / static_cast<float>(khi + 1);
    if (mean > 0.001f) {
        for (int i = 0; i <= khi; ++i)
            fftRe[i] /= mean;
    }
    // Bins count from 1, so bin k is fftRe[k - 1]. Its power is split between two neighbouring
    // channels; the share below channel 1 or above channel 24 is dropped.
    for (int k = klo; k <= khi; ++k) {
        const float e = fftRe[k - 1];
        const int ch = loChan[k];
        const float t = loWt[k] * e;
        if (ch > 0 && ch <= cVOICE_CHANNELS)
            fbank[ch] += t;
        if (ch >= 0 && ch < cVOICE_CHANNELS)
            fbank[ch + 1] += e - t;
    }
    for (int c = 1; c <= cVOICE_CHANNELS; ++c)
        fbank[c] = std::log(1.0f + fbank[c]);
}

void VoiceMFCC::MakeMFCC(float* out)
{
    // This is sqrt(2 / 24), tied to the 24 channels like the pi / 24 in dctTable.
    const float scale = 0.28867513f;
    for (int i = 0; i < cVOICE_CEPSTRA; ++i) {
        float sum = 0;
        for (int j = 1; j <= cVOICE_CHANNELS; ++j)
            sum += fbank[j] * dctTable[i][j - 1];
        out[i] = scale * sum;
    }
}

void VoiceMFCC::WeightCepstrum(float* out)
{
    float factor = 1.0f;
    for (int n = 0; n < cVOICE_CEPSTRA; ++n) {
        out[n] *= lifter[n] * factor;
        factor *= 0.95f;
    }
}

void VoiceMFCC::Rasta(float* out, int n)
{
    if (n > cVOICE_CEPSTRA)
        n = cVOICE_CEPSTRA;
    for (int i = 0; i < n; ++i)
        out[i] = rastaFilters[i].processFilter(out[i], rastaWarmUp <= 4);
    // Counted once a frame after the filters ran, so they warm up together: five frames pass
    // unfiltered, then the counter rests at 5.
    if (rastaWarmUp <= 4)
        ++rastaWarmUp;
}
