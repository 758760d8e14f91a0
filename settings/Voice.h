#ifndef VOICE_H
#define VOICE_H

// The voice announcement engine held by the message table. Only loading the vocabulary is here
// so far; it reports success and leaves the vocabulary unloaded.
class Voice
{
public:
    Voice();

    // Loads "./Voice/<code>/numbers.jsn": 0 when loaded, 5 when it cannot be read.
    int setLocale(const char* code);

    bool loaded;
};

#endif
