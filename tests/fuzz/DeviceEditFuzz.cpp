#include "base/FileWork.h"
#include "devices/DeviceStruct.h"
#include "model/Model.h"
#include "screens/devices/FormDeviceEdit.h"
#include "tests/fuzz/support/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Feeds device replies to the device editor's reading of payloads and runs its steps between.
// Input: records of an operation byte, a length byte and up to that many bytes.
//   op & 3 == 0: the bytes as the payload of a read reply
//   op & 3 == 1: the bytes as the payload of a write reply, with op & 4 while the command is pending
//   op & 3 == 2: (op >> 2) + 1 steps of the editor, each taking one request out for the bus
//   op & 3 == 3: parameter (op >> 2) % 16 of the list changed by the user to the bytes' value
namespace {

constexpr uint32_t cID = 0x2468u;

// Parameters of every size, adjoining and scattered, at the ends of the address range, a
// write-only one and a command.
const char* const cDESCRIPTION =
    "[{\"Type\":\"Params\",\"HW\":[1800],\"Protocol\":1,\"Name\":\"Fuzz\",\"Data\":["
    "{\"paramId\":1,\"addr\":0,\"size\":1,\"spec\":\"RW\"},{\"paramId\":2,\"addr\":1,\"size\":2,\"spec\":\"RW\"},"
    "{\"paramId\":3,\"addr\":3,\"size\":3,\"spec\":\"RW\"},{\"paramId\":4,\"addr\":6,\"size\":4,\"spec\":\"RWF\"},"
    "{\"paramId\":5,\"addr\":10,\"size\":2,\"spec\":\"RW\"},{\"paramId\":6,\"addr\":20,\"size\":1,\"spec\":\"R\"},"
    "{\"paramId\":7,\"addr\":255,\"size\":2,\"spec\":\"RW\"},{\"paramId\":8,\"addr\":65534,\"size\":2,\"spec\":\"RW\"},"
    "{\"paramId\":9,\"addr\":40,\"size\":1,\"spec\":\"W\"}]},"
    "{\"Type\":\"Commands\",\"HW\":1800,\"Protocol\":1,\"Data\":[{\"addr\":100,\"size\":1,\"id\":1,\"text\":\"Go\"}]},"
    "{\"Type\":\"Page\",\"HW\":1800,\"Protocol\":1,\"pageId\":1,\"Name\":\"Fuzz\",\"Data\":["
    "{\"itemType\":\"int\",\"paramId\":3,\"min\":-100000,\"max\":100000},"
    "{\"itemType\":\"time\",\"paramId\":4,\"decimals\":0},"
    "{\"itemType\":\"text\",\"paramId\":1,\"values\":8},"
    "{\"itemType\":\"chart\",\"paramId\":1,\"values\":5,\"min\":-100,\"max\":100},"
    "{\"itemType\":\"button\",\"paramId\":2,\"bitNo\":40},"
    "{\"itemType\":\"command\",\"commandId\":1,\"value\":1,\"page\":2,\"wizard\":1,\"meaning\":\"reset\"}]},"
    "{\"Type\":\"Page\",\"HW\":1800,\"Protocol\":1,\"pageId\":2,\"Name\":\"Two\",\"Data\":["
    "{\"itemType\":\"date\",\"paramId\":7}]}]";

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::freshDataFolder({"Devices"});
    fuzz::writeFile("Devices/Fuzz.jsn", cDESCRIPTION);
    // The description is read at once, as the editor's page is built from it in its constructor.
    FileWork::setInline(true);
    static Model model(24);
    DeviceStruct link;
    link.addDevice(cID, 0, 1800, 0, 0, 1, 0, "Fuzz", 0, 1, 0);
    FormDeviceEdit editor(&model, &link, cID);
    check(editor.settings.params.count() == 9);

    size_t at = 0;
    fuzz::Record record;
    while (fuzz::nextRecord(data, size, at, record)) {
        const uint8_t op = record.op;
        const size_t n = record.size;
        unsigned char* bytes = record.bytes;
        switch (op & 3) {
        case 0:
        case 1:
            if ((op & 3) == 1 && (op & 4)) {
                for (unsigned i = 0; i < editor.settings.items.count(); ++i) {
                    if (editor.settings.items[i].itemType == GuiParam::ITEM_COMMAND)
                        editor.pendingCommand = static_cast<int>(i);
                }
            }
            editor.readData(bytes, static_cast<unsigned char>(n), (op & 3) == 1);
            editor.setValues();
            break;
        case 2:
            for (int step = 0; step <= (op >> 2); ++step) {
                if (Device* device = link.getDeviceById(cID))
                    device->state = 1;
                editor.timerCallback();
                unsigned char length = 0;
                link.getBufferNext(&length);
                check(length <= cDEVICE_PACKET_SIZE);
            }
            break;
        default:
            if (editor.settings.params.count() > 0) {
                DeviceParam& p = editor.settings.params[static_cast<unsigned>((op >> 2) % 16) % editor.settings.params.count()];
                uint32_t value = 0;
                std::memcpy(&value, bytes, n < sizeof value ? n : sizeof value);
                p.storeValue(static_cast<int>(value));
                p.flags |= DeviceParam::FLAG_MODIFIED;
                editor.pollCountdown = 0;
            }
            break;
        }
        check(editor.pages.count() <= FormDeviceEdit::cMAX_PAGES);
    }
    check(modelEditing == 0);
    return 0;
}
