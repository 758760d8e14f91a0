/*
 * Checks how the model pairs with receivers and when it lets a radio module transmit. The radio
 * side is played by global variables: a test writes the identifiers that a module has heard,
 * raises receiverDifferent and calls detect(). The model then either ends the pairing request
 * itself or reports the foreign receiver, which clearReceiverDifferent() can accept and store. The
 * pairing bits in the option and receiver flags carry a request from one call to the next and also
 * block transmission while they are set.
 */
#include "devices/DeviceStruct.h"
#include "tests/model/ModelTestSupport.h"

namespace {

// The active model with the radio side silent: nothing heard, no request pending.
class Receivers : public ActiveModelTest
{
protected:
    void SetUp() override
    {
        ActiveModelTest::SetUp();
        silenceRadio();
        deviceSettings.reset(true);
    }
    // The radio variables, the device settings and the trainer mode are global and outlive the
    // fixture, so they are put back here for the tests that follow.
    void TearDown() override
    {
        silenceRadio();
        deviceSettings.reset(true);
        config.setTrainerMode(TRAINER_OFF);
        ActiveModelTest::TearDown();
    }

    static void silenceRadio()
    {
        rxIdentifier1 = 0;
        rxIdentifier2 = 0;
        rxIdentifier3 = 0;
        rxIdentifier900 = 0;
        rxSwitchChannel = 0;
        receiverDifferent = 0;
        ConfigFlags = 0;
        ConfigFlags900 = 0;
        rxPowerFlags = 0;
        rxPowerTimeout = 0;
    }

    // The mode is put into the output flags without a shift and must fit the mask, so 0 to 3 are
    // used here. It matters only with the double path: 1 uses module 1 alone, 2 uses module 2
    // alone, 0 and 3 use both.
    void setDoublePath(bool on, uint8_t mode = 0)
    {
        Model& m = model();
        m.statusFlags = static_cast<uint8_t>(on ? m.statusFlags | Model::STATUS_DOUBLE_PATH
                                                : m.statusFlags & ~Model::STATUS_DOUBLE_PATH);
        m.outputFlags = static_cast<uint8_t>((m.outputFlags & ~Model::OUTPUT_DOUBLE_MODE_MASK) | mode);
    }

    bool flag(uint8_t bit) const { return (config.model.optionFlags & bit) != 0; }

    // Runs one detection between startEditing() and finishEditing() and keeps its results in the
    // members. The return value is 0 when there is nothing to report, 1 for the modules and 2 for
    // the 900 MHz side; which adds up 1 for module 1, 2 for module 2 and 4 for 900 MHz.
    uint8_t detect()
    {
        // Starting from 0xFF shows that the call itself writes the 0 the tests expect when nothing
        // is reported.
        which = 0xFF;
        id1 = 0;
        id2 = 0;
        Model::startEditing();
        const uint8_t result = model().isNewReceiverDetected(&which, &id1, &id2);
        model().finishEditing(false);
        return result;
    }

    uint8_t which = 0;
    uint32_t id1 = 0;
    uint32_t id2 = 0;
};

TEST_F(Receivers, TransmitPermissionOfBothModules)
{
    struct Case
    {
        bool doublePath;
        uint8_t mode;
        uint32_t receiver1;
        uint32_t receiver2;
        uint8_t pairing;
        bool blocked1;
        bool blocked2;
    };
    const uint8_t P1 = Model::OPTION_PAIRING_TX1;
    const uint8_t P2 = Model::OPTION_PAIRING_TX2;
    // A module is blocked while its own pairing is requested or its receiver is missing. With one
    // path each module looks at its own identifier. With the double path in mode 0 or 3 both
    // receivers are required, so identifiers 7 and 0 block both modules, while in mode 1 the same
    // pair blocks only module 2.
    const Case cases[] = {
        {false, 0, 7, 8, 0, false, false},
        {false, 0, 7, 0, 0, false, true},
        {false, 3, 7, 0, 0, false, true},
        {false, 0, 0, 8, 0, true, false},
        {false, 0, 7, 8, P1, true, false},
        {false, 0, 7, 8, P2, false, true},
        {true, 0, 7, 8, 0, false, false},
        {true, 0, 7, 0, 0, true, true},
        {true, 3, 7, 0, 0, true, true},
        {true, 3, 0, 8, 0, true, true},
        {true, 1, 7, 0, 0, false, true},
        {true, 2, 0, 8, 0, true, false},
        {true, 1, 7, 8, P1, true, false},
        {true, 2, 7, 8, P2, false, true},
        {true, 0, 7, 8, P1 | P2, true, true},
    };
    for (const Case& c : cases) {
        setDoublePath(c.doublePath, c.mode);
        model().receiverId1 = c.receiver1;
        model().receiverId2 = c.receiver2;
        // Both pairing bits are replaced, not added to, so that a request from one row does not
        // leak into the next.
        model().optionFlags = static_cast<uint8_t>((model().optionFlags & ~(P1 | P2)) | c.pairing);
        // Names the failing row in the test output. The mode and the pairing are converted to int
        // because a uint8_t would be printed as a character.
        SCOPED_TRACE(testing::Message() << "double " << c.doublePath << " mode " << int(c.mode) << " ids "
                                        << c.receiver1 << "/" << c.receiver2 << " pairing " << int(c.pairing));
        EXPECT_EQ(model().isReceiver1Different(), c.blocked1);
        EXPECT_EQ(model().isReceiver2Different(), c.blocked2);
    }
}

TEST_F(Receivers, TransmitPermissionOf900MHz)
{
    struct Case
    {
        uint8_t receiverFlags;
        uint32_t receiver900;
        bool blocked;
    };
    // A pending pairing blocks even when the 900 MHz receiver is not in use. Without a request,
    // only a used receiver with identifier 0 blocks.
    const Case cases[] = {
        {0, 0, false},
        {0, 9, false},
        {Model::RECEIVER_900, 0, true},
        {Model::RECEIVER_900, 9, false},
        {Model::RECEIVER_900 | Model::RECEIVER_PAIRING_900, 9, true},
        {Model::RECEIVER_PAIRING_900, 9, true},
    };
    for (const Case& c : cases) {
        model().receiverFlags = c.receiverFlags;
        model().receiverId900 = c.receiver900;
        EXPECT_EQ(model().isReceiver900Different(), c.blocked) << int(c.receiverFlags) << " " << c.receiver900;
    }
}

TEST_F(Receivers, NoStoredReceiverStopsModuleOneInTheStep)
{
    // No receiver has been stored yet, so the first pass has to set the stop bit.
    model().state = 4;
    Model::startEditing();
    model().updateAuxiliary(20);
    model().finishEditing(false);
    EXPECT_EQ(ConfigFlags & 0x0004, 0x0004) << "module 1 stopped";
    // Once both receivers are stored, the next pass takes the stop back; the bits are worked out
    // again and do not stick.
    model().receiverId1 = 0x1234;
    model().receiverId2 = 0x5678;
    Model::startEditing();
    model().updateAuxiliary(20);
    model().finishEditing(false);
    EXPECT_EQ(ConfigFlags & 0x000C, 0);
}

TEST_F(Receivers, PairingRequests)
{
    setDoublePath(true);
    model().receiverFlags = Model::RECEIVER_900;
    model().receiverId1 = 0x11;
    // The heard identifiers are filled in so that bind(), which keeps them, can be told apart from
    // startPairing(), which clears them.
    rxIdentifier1 = 0x11;
    rxIdentifier2 = 0x22;
    model().bind();
    EXPECT_TRUE(flag(Model::OPTION_PAIRING_TX1));
    EXPECT_TRUE(flag(Model::OPTION_PAIRING_TX2));
    EXPECT_TRUE(model().receiverFlags & Model::RECEIVER_PAIRING_900);
    EXPECT_EQ(model().receiverId1, 0x11u) << "binding keeps the stored receivers";
    EXPECT_EQ(rxIdentifier1, 0x11u) << "and leaves the radio side alone";

    // The requests are removed again so that startPairing() has to set them itself.
    model().optionFlags &= static_cast<uint8_t>(~(Model::OPTION_PAIRING_TX1 | Model::OPTION_PAIRING_TX2));
    model().startPairing();
    EXPECT_TRUE(flag(Model::OPTION_PAIRING_TX1));
    EXPECT_TRUE(flag(Model::OPTION_PAIRING_TX2));
    // Each module has its own request bit here: 0x0100 for module 1 and 0x0200 for module 2.
    EXPECT_EQ(ConfigFlags & 0x0300, 0x0300);
    EXPECT_EQ(rxIdentifier1, 0u);
    EXPECT_EQ(rxIdentifier2, 0u);

    // Unlike bind(), the restart calls forget the stored receiver, so the next one heard does not
    // have to match an old identifier.
    model().restartPairingTX1();
    EXPECT_EQ(model().receiverId1, 0u);
    model().receiverId2 = 0x22;
    model().restartPairingTX2();
    EXPECT_EQ(model().receiverId2, 0u);

    model().rcSwitchId = 0x33;
    model().rcSwitchByte = 4;
    // Restarting the power switch forgets both its identifier and its channel byte before the
    // search is requested through rxPowerFlags.
    model().restartPairingTX3();
    EXPECT_TRUE(flag(Model::OPTION_PAIRING_SWITCH));
    EXPECT_EQ(model().rcSwitchId, 0u);
    EXPECT_EQ(model().rcSwitchByte, 0);
    EXPECT_EQ(rxPowerFlags, 4);

    model().receiverId900 = 0x99;
    model().receiverFlags = Model::RECEIVER_900;
    model().restartPairingTX900();
    EXPECT_EQ(model().receiverId900, 0u);
    EXPECT_TRUE(model().receiverFlags & Model::RECEIVER_PAIRING_900);
    EXPECT_EQ(ConfigFlags900 & 0x20, 0x20);
}

TEST_F(Receivers, StartPairingWithOnePathLeavesModuleTwo)
{
    // With one path the request reaches module 1 only, both in the option flags and on the radio
    // side.
    setDoublePath(false);
    model().startPairing();
    EXPECT_TRUE(flag(Model::OPTION_PAIRING_TX1));
    EXPECT_FALSE(flag(Model::OPTION_PAIRING_TX2));
    EXPECT_EQ(ConfigFlags & 0x0300, 0x0100);
}

TEST_F(Receivers, PowerSwitchSearchOnlyWhenEnabledAndKnown)
{
    model().checkRCSwitchStatus();
    EXPECT_EQ(rxPowerFlags, 0);
    model().optionFlags |= Model::OPTION_RC_SWITCH;
    model().checkRCSwitchStatus();
    EXPECT_EQ(rxPowerFlags, 0) << "no switch known yet";
    model().rcSwitchId = 0x44;
    // A nonzero status is planted to show that starting the search clears the old answer.
    rxPowerStatus = 0x80;
    model().checkRCSwitchStatus();
    EXPECT_EQ(rxPowerFlags, 8);
    EXPECT_EQ(rxPowerStatus, 0);
}

TEST_F(Receivers, BeforeRunningHeardSwitchAnd900AreTakenAndNothingIsReported)
{
    // Below state 4 the power switch and the 900 MHz receiver are taken over without asking, as
    // none is stored yet. Their requests end and the call returns 0, although receiverDifferent
    // was raised.
    model().state = 3;
    model().optionFlags |= Model::OPTION_PAIRING_SWITCH | Model::OPTION_PAIRING_TX1;
    model().receiverFlags = Model::RECEIVER_900 | Model::RECEIVER_PAIRING_900;
    rxIdentifier3 = 0x3333;
    rxSwitchChannel = 6;
    rxIdentifier900 = 0x9000;
    rxIdentifier1 = 0x1111;
    receiverDifferent = 1;

    EXPECT_EQ(detect(), 0);
    EXPECT_EQ(which, 0);
    EXPECT_EQ(receiverDifferent, 0);
    EXPECT_EQ(model().rcSwitchId, 0x3333u);
    EXPECT_EQ(model().rcSwitchByte, 6);
    EXPECT_FALSE(flag(Model::OPTION_PAIRING_SWITCH));
    EXPECT_EQ(model().receiverId900, 0x9000u);
    EXPECT_FALSE(model().receiverFlags & Model::RECEIVER_PAIRING_900);
    EXPECT_TRUE(flag(Model::OPTION_RECEIVERS_CHANGED));
    EXPECT_NE(deviceSettings.getDeviceById(0x9000), nullptr) << "the devices were registered again";
    EXPECT_TRUE(flag(Model::OPTION_PAIRING_TX1)) << "module pairing waits for the running model";
}

TEST_F(Receivers, KnownPowerSwitchIsKeptWhenAnotherIsHeard)
{
    model().optionFlags |= Model::OPTION_PAIRING_SWITCH;
    // A stored switch wins over the one that is heard. The request still ends, so the search does
    // not go on after an answer.
    model().rcSwitchId = 0x44;
    model().rcSwitchByte = 2;
    rxIdentifier3 = 0x55;
    rxSwitchChannel = 7;
    detect();
    EXPECT_EQ(model().rcSwitchId, 0x44u);
    EXPECT_EQ(model().rcSwitchByte, 2);
    EXPECT_FALSE(flag(Model::OPTION_PAIRING_SWITCH));
}

TEST_F(Receivers, PairingEndsWhenTheStoredReceiverIsHeard)
{
    model().state = 4;
    model().receiverId1 = 0x0707;
    model().optionFlags |= Model::OPTION_PAIRING_TX1 | Model::OPTION_PAIRING_TX2;
    // Hearing the stored receiver on module 1 also ends the request of module 2, where nothing was
    // heard.
    rxIdentifier1 = 0x0707;
    receiverDifferent = 1;
    EXPECT_EQ(detect(), 0);
    EXPECT_FALSE(flag(Model::OPTION_PAIRING_TX1));
    EXPECT_FALSE(flag(Model::OPTION_PAIRING_TX2));
    EXPECT_TRUE(flag(Model::OPTION_RECEIVERS_CHANGED));
    EXPECT_EQ(receiverDifferent, 0);
}

TEST_F(Receivers, AnotherReceiverIsReportedAndCanBeAccepted)
{
    model().state = 4;
    model().receiverId1 = 0x0707;
    model().optionFlags |= Model::OPTION_PAIRING_TX1;
    rxIdentifier1 = 0x0909;
    receiverDifferent = 1;
    EXPECT_EQ(detect(), 1);
    EXPECT_EQ(which, 1);
    EXPECT_EQ(id1, 0x0909u);
    EXPECT_EQ(receiverDifferent, 0);
    // Detection only reports a foreign receiver. Stored identifier and request stay as they are
    // until clearReceiverDifferent() is called.
    EXPECT_TRUE(flag(Model::OPTION_PAIRING_TX1)) << "still waiting for the user";

    Model::startEditing();
    // Accepting stores the identifier, ends the request and registers the device. Module 1 may
    // transmit again because it now has a receiver and no pairing is pending.
    model().clearReceiverDifferent(id1, 0);
    model().finishEditing(false);
    EXPECT_EQ(model().receiverId1, 0x0909u);
    EXPECT_FALSE(flag(Model::OPTION_PAIRING_TX1));
    EXPECT_TRUE(flag(Model::OPTION_RECEIVERS_CHANGED));
    EXPECT_NE(deviceSettings.getDeviceById(0x0909), nullptr);
    EXPECT_FALSE(model().isReceiver1Different());
}

TEST_F(Receivers, NothingHeardOrNothingRequested)
{
    model().state = 4;
    model().optionFlags |= Model::OPTION_PAIRING_TX1;
    receiverDifferent = 1;
    EXPECT_EQ(detect(), 0) << "pairing requested but nothing heard";
    EXPECT_EQ(which, 0);
    model().optionFlags &= static_cast<uint8_t>(~Model::OPTION_PAIRING_TX1);
    rxIdentifier1 = 0x0909;
    // Raised again because a detection takes the signal down, even when it has nothing to report.
    receiverDifferent = 1;
    EXPECT_EQ(detect(), 0) << "no pairing requested";
    EXPECT_EQ(receiverDifferent, 0);
}

TEST_F(Receivers, DoublePathReportsBothModules)
{
    setDoublePath(true);
    model().state = 4;
    model().receiverId1 = 0x11;
    model().receiverId2 = 0x22;
    model().optionFlags |= Model::OPTION_PAIRING_TX1 | Model::OPTION_PAIRING_TX2;
    // Neither module hears its stored receiver, so both are reported in one call: 1 + 2 gives 3.
    rxIdentifier1 = 0x71;
    rxIdentifier2 = 0x72;
    receiverDifferent = 1;
    EXPECT_EQ(detect(), 1);
    EXPECT_EQ(which, 3);
    EXPECT_EQ(id1, 0x71u);
    EXPECT_EQ(id2, 0x72u);

    Model::startEditing();
    // An identifier of 0 means that this module is not accepted: with the double path it keeps
    // both its stored receiver and its pairing request.
    model().clearReceiverDifferent(0, id2);
    model().finishEditing(false);
    EXPECT_EQ(model().receiverId1, 0x11u);
    EXPECT_EQ(model().receiverId2, 0x72u);
    EXPECT_TRUE(flag(Model::OPTION_PAIRING_TX1)) << "module 1 was not accepted";
    EXPECT_FALSE(flag(Model::OPTION_PAIRING_TX2));
}

TEST_F(Receivers, DoublePathOneModuleHearingItsOwnReceiverReportsNothing)
{
    // Mode 1 uses module 1 alone. The silence of module 2 is therefore no reason to report or to
    // hold back the end of the request on module 1.
    setDoublePath(true, 1);
    model().state = 4;
    model().receiverId1 = 0x11;
    model().receiverId2 = 0x22;
    model().optionFlags |= Model::OPTION_PAIRING_TX1 | Model::OPTION_PAIRING_TX2;
    rxIdentifier1 = 0x11;
    receiverDifferent = 1;
    EXPECT_EQ(detect(), 0);
    EXPECT_FALSE(flag(Model::OPTION_PAIRING_TX1));
}

TEST_F(Receivers, Different900ReceiverIsReported)
{
    model().state = 4;
    model().receiverFlags = Model::RECEIVER_900 | Model::RECEIVER_PAIRING_900;
    model().receiverId900 = 0x90;
    rxIdentifier900 = 0x91;
    receiverDifferent = 2;
    EXPECT_EQ(detect(), 2);
    EXPECT_EQ(which, 4);

    // Now the stored receiver is heard. The request ends although the test does not raise
    // receiverDifferent a second time.
    rxIdentifier900 = 0x90;
    EXPECT_EQ(detect(), 0);
    EXPECT_FALSE(model().receiverFlags & Model::RECEIVER_PAIRING_900);
    EXPECT_TRUE(flag(Model::OPTION_RECEIVERS_CHANGED));
}

TEST_F(Receivers, AcceptingWithOnePathTakesModuleTwoOnlyAsTeacher)
{
    model().optionFlags |= Model::OPTION_PAIRING_TX1 | Model::OPTION_PAIRING_TX2;
    // With one path the second identifier is dropped, yet both requests end. A teacher needs
    // module 2 as well, so the same identifier is stored once the trainer mode is set.
    model().clearReceiverDifferent(0x10, 0x20);
    EXPECT_EQ(model().receiverId1, 0x10u);
    EXPECT_EQ(model().receiverId2, 0u);
    EXPECT_FALSE(flag(Model::OPTION_PAIRING_TX1));
    EXPECT_FALSE(flag(Model::OPTION_PAIRING_TX2));
    config.setTrainerMode(TRAINER_TEACHER);
    model().clearReceiverDifferent(0, 0x20);
    EXPECT_EQ(model().receiverId2, 0x20u);
}

} // namespace
