#pragma once

#include <atomic>
#include <cstdint>

// One bit per key, the same bits as the held-key mask `buttonStates`.
enum ButtonCode : uint32_t {
    KEY_NONE = 0,
    KEY_1 = 0x1,
    KEY_2 = 0x2,
    KEY_3 = 0x4,
    KEY_4 = 0x8,
    KEY_5 = 0x10,
    KEY_ESC = 0x20,
    KEY_ENTER = 0x40,
    KEY_MENU = 0x80,
    KEY_UP = 0x100,
    KEY_DOWN = 0x200,
    KEY_POWER = 0x400,
    KEY_TRIM1_UP = 0x800,
    KEY_TRIM1_DOWN = 0x1000,
    KEY_TRIM2_UP = 0x2000,
    KEY_TRIM2_DOWN = 0x4000,
    KEY_TRIM3_UP = 0x8000,
    KEY_TRIM3_DOWN = 0x10000,
    KEY_TRIM4_UP = 0x20000,
    KEY_TRIM4_DOWN = 0x40000,
    // All keys were let go: an event, never a held key.
    KEY_RELEASED = 0x80000000u,
};

// The key bits that are real keys (the key mask's low 24 bits).
constexpr uint32_t KEY_MASK_ALL = 0xFFFFFF;

// Keys held now. The window's thread writes it, the firmware thread reads it once per step.
extern std::atomic<uint32_t> buttonStates;
