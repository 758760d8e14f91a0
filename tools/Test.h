#pragma once

// Developer self-tests of the firmware foundation; they write their findings to the debug log.
class Test
{
public:
    static void testString();
    static void testVector();
    static void testComponents();
};
