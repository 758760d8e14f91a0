#pragma once

#include <string>
#include <vector>

// Spoken test words: espeak-ng speaks, sox converts to what the recogniser takes.
struct SpeechVoice
{
    std::string name = "en-us+f2";
    int pitch = 50; // espeak-ng's 0 ... 99
};

// Runs a program with its arguments (no shell); true when it exits with 0.
bool runTool(const std::string& program, const std::vector<std::string>& args);
// Whether espeak-ng and sox can be run.
bool speechToolsPresent();
// Writes `text` spoken at `wordsPerMinute` as an 11,025 Hz 16-bit mono WAV file at `path`,
// padded with 0.3 s of silence before and 0.6 s after. False when a tool fails.
bool makeSpeechWav(const std::string& path, const std::string& text, int wordsPerMinute,
                   const SpeechVoice& voice = SpeechVoice());
// The samples of a 16-bit mono PCM WAV file; empty when it is not one.
std::vector<short> readWavSamples(const std::string& path);
