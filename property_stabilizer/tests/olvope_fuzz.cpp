// libFuzzer target for the property stabilizer: its exports called in an order and with arguments the
// input chooses (configuration, capacity, faces with any field values, face counts beyond the capacity,
// windows, thresholds, frame counts, NULL where a pointer goes).
#include "fuzz_budget.h"
#include "olvope.h"

#include <vector>

namespace {

struct Input {
    const uint8_t* p;
    size_t left;
    uint8_t byte() { return left ? (--left, *p++) : 0; }
    // Mostly small values, now and then any 32-bit value.
    int32_t number()
    {
        const uint8_t kind = byte();
        if (kind < 0xF0)
            return int16_t(byte() | byte() << 8);
        return int32_t(uint32_t(byte()) | uint32_t(byte()) << 8 | uint32_t(byte()) << 16 | uint32_t(byte()) << 24);
    }
};

}  // namespace

void FuzzOne(const uint8_t* data, size_t size)
{
    Input in{data, size};
    int32_t config[OLVOPE_CONFIG_ENTRIES];
    for (int32_t& c : config)
        c = in.byte() % 3;
    const int32_t capacity = in.byte() % (OLVOPE_MAX_CAPACITY + 3) - 1;
    OlvoPe_Handle handle = OlvoPe_CreateHandle(in.byte() & 1 ? config : nullptr, capacity);
    std::vector<OlvoPe_FaceOutput> outputs(OLVOPE_MAX_CAPACITY + 2);
    int32_t a, b, c, d;
    for (int step = 0; in.left > 0 && step < 64; ++step) {
        switch (in.byte() % 9) {
        case 0: {
            std::vector<OlvoPe_FaceInput> faces(in.byte() % (OLVOPE_MAX_CAPACITY + 2));
            for (OlvoPe_FaceInput& f : faces) {
                int32_t* field = &f.index;
                for (size_t i = 0; i < sizeof f / sizeof(int32_t); ++i)
                    field[i] = in.number();
            }
            OlvoPe_FaceList list{int32_t(faces.size()), {faces.data()}};
            if (in.byte() == 0)
                list.count = in.number();  // a count that need not match the array: only up to its size
            if (list.count < 0 || size_t(list.count) > faces.size())
                list.count = int32_t(faces.size());
            OlvoPe_SetFrameResult(handle, &list);
            break;
        }
        case 1:
            OlvoPe_Execute(handle);
            break;
        case 2: {
            OlvoPe_FaceList out{0, {}};
            out.outputs = outputs.data();
            OlvoPe_GetResult(handle, in.byte() == 0 ? nullptr : &out);
            break;
        }
        case 3:
            a = in.number(), b = in.number(), c = in.number(), d = in.number();
            OlvoPe_SetDirectionWindow(handle, a, b, c, d);
            OlvoPe_GetDirectionWindow(handle, &a, &b, &c, &d);
            break;
        case 4:
            OlvoPe_SetDirectionThreshold(handle, in.number());
            OlvoPe_GetDirectionThreshold(handle, &a);
            break;
        case 5:
            OlvoPe_SetFrameCount(handle, in.number());
            OlvoPe_GetFrameCount(handle, &a);
            break;
        case 6:
            OlvoPe_Clear(handle);
            break;
        case 7:
            OlvoPe_SetFrameResult(handle, nullptr);
            break;
        default: {
            char text[OLVOPE_VERSION_TEXT_SIZE];
            uint8_t major, minor;
            OlvoPe_GetVersionText(text);
            OlvoPe_GetVersion(&major, &minor);
            break;
        }
        }
    }
    OlvoPe_DeleteHandle(handle);
}
