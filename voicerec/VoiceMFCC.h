#pragma once

#include <QLoggingCategory>

#include <cstdint>

// Debug lines of the recogniser; off by default, switched on by rule "vela.voicerec.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcVoiceRec)

constexpr int cVOICE_FRAME = 256;
constexpr int cVOICE_CEPSTRA = 12;
constexpr int cVOICE_FEATURES = 13;
constexpr int cVOICE_CHANNELS = 24;

// In-place radix-2 forward transform of 2^m points (m <= 9), unscaled.
void FFT(float* re, float* im, int m);
// Mel value of FFT bin k (numbered from 1) at a bin width of fres (in units of 700 Hz).
float Mel(int k, float fres);
void ZMeanFrame(float* x, int n);
void PreEmphasise(float* x, int n, float k);
void Hamming(float* x, int n, const float* w);
// ln(1 + sum of squares); 0 for an empty frame.
float CalcLogRawE(float* x, int n);
// out[0] and out[lagMin ... lagMax - 1]: mean lagged products, each times norm at its index.
void Corr(float* x, int n, int lagMin, int lagMax, float* out, float* norm);

// A band-pass filter over one cepstrum from frame to frame.
class RastaFilter
{
public:
    RastaFilter();

    // The filtered value; while warming up the input itself, still filling the history.
    float processFilter(float x, bool warmUp);

    float inputs[5];
    float output;
};

// Voice-activity detector: a pitch peak in the windowed autocorrelation of the last 256 samples.
class VoiceVADCorr
{
public:
    void init();
    void processVAD(const short* samples, int n, bool inWord);
    bool isActive() const { return voicedBits == 7; }

    float hannWindow[cVOICE_FRAME];
    float windowNorm[cVOICE_FRAME];
    float history[cVOICE_FRAME];
    float work[cVOICE_FRAME];
    float result[cVOICE_FRAME];
    int32_t lagMin = 55;
    int32_t lagMax = 132;
    float clarity = 0;
    float harmonicity = 0;
    uint8_t voicedBits = 0;
};

// Mel cepstra of the last 256 samples, weighted and RASTA-filtered, with the frame's log energy.
class VoiceMFCC
{
public:
    void init();
    // Appends a block (0 ... 256 samples; a longer one counts by its last 256) and refreshes frame.
    void addSamples(const short* samples, int n);
    void updateMFCC(bool inWord);
    void WMP_calc(float* out);

    void InitFBank();
    void MakeFBank(float* x, int n);
    void MakeMFCC(float* out);
    void WeightCepstrum(float* out);
    void Rasta(float* out, int n);

    float hammingWindow[cVOICE_FRAME];
    float ring[cVOICE_FRAME];
    int32_t ringPos = 0;
    float dctTable[cVOICE_CEPSTRA][cVOICE_CHANNELS];
    float lifter[cVOICE_CEPSTRA];
    float fbank[cVOICE_CHANNELS + 1]; // channels 1 ... 24
    RastaFilter rastaFilters[cVOICE_CEPSTRA];
    float frame[cVOICE_FRAME];
    float centreMel[cVOICE_CHANNELS + 2]; // channels 1 ... 25
    int16_t loChan[129];                  // bins 1 ... 128
    float loWt[129];
    float fftRe[cVOICE_FRAME + 1];
    float fftIm[cVOICE_FRAME + 1];
    float fres = 0;
    int32_t klo = 0;
    int32_t khi = 0;
    float features[cVOICE_FEATURES];
    uint8_t rastaWarmUp = 0;
    VoiceVADCorr vad;
};
