#include "tarn_capability.h"

#include "tarn_log.h"
#include "tarn_session_table.h"

namespace {

// Capability rules: per item, the decision for device types 1 to 4.
enum class Kind : uint8_t { Skip, Const, AtLeast, Below };
struct Decision {
    Kind kind;
    uint32_t target;
    uint8_t below, above;  // Const uses below; Below gives below under target, above from it on
};
struct CapabilityRule {
    int32_t item;
    const char* supported;
    const char* notSupported;
    Decision byType[4];
};
constexpr Decision skip{Kind::Skip, 0, 0, 0};
constexpr Decision constant(uint8_t v) { return {Kind::Const, 0, v, v}; }
constexpr Decision atLeast(uint32_t t) { return {Kind::AtLeast, t, 0, 1}; }
constexpr Decision below(uint32_t t, uint8_t b, uint8_t a) { return {Kind::Below, t, b, a}; }

const CapabilityRule kRectMotionFirst{34,
                                      "support rect motion detection",
                                      "not support rect motion detection",
                                      {constant(0), constant(0), skip, constant(1)}};
const CapabilityRule kCapabilityRules[] = {
    {17,
     "supported new header",
     "not support new header",
     {atLeast(0xB0000), atLeast(0x2D00), atLeast(0x2D00), atLeast(0x2D00)}},
    {19,
     "supported amr",
     "not support amr",
     {atLeast(0xC0000), below(0x2B0200, 1, 0), below(0x2B0200, 1, 0), below(0x2B0200, 1, 0)}},
    {20,
     "supported NightLightDimmer",
     "not support NightLightDimmer",
     {atLeast(0xD0000), constant(0), constant(0), constant(0)}},
    {23,
     "supported ulaw",
     "not support ulaw",
     {atLeast(0x110103), atLeast(0x100100), atLeast(0x100100), atLeast(0x100100)}},
    {24,
     "supported rch playback",
     "not support rch playback",
     {skip, atLeast(0x2B0200), atLeast(0x2B0200), atLeast(0x2B0200)}},
    {29,
     "supported playback end of contetn",
     "not support playback end of contetns",
     {skip, atLeast(0x610800), atLeast(0x610800), atLeast(0x610800)}},
    {30,
     "supported timelapse protocol version 1",
     "supported timelapse protocol version 2",
     {skip, below(0x620000, 1, 2), below(0x620000, 1, 2), below(0x620000, 1, 2)}},
    {31,
     "Supported Motion/Sound Detection",
     "not support Motion/Sound Detection",
     {skip, atLeast(0x630000), atLeast(0x630000), atLeast(0x630000)}},
    {32, "Supported Night Vision", "", {constant(1), skip, skip, skip}},
    {34, "support rect motion detection", "not support rect motion detection", {skip, skip, atLeast(0x3000000), skip}},
    {35,
     "Supported qlx download",
     "not support qlx download",
     {constant(0), constant(0), constant(0), atLeast(0x4010000)}},
    {36,
     "Supported low energy night vision",
     "not support low energy night vision",
     {constant(0), constant(0), constant(0), atLeast(0x4020000)}},
    {37, "Supported qlx upload", "not support qlx upload", {constant(0), constant(0), constant(0), atLeast(0x4030000)}},
};

void apply_rule(int32_t index, const CapabilityRule& rule, int32_t deviceType, uint32_t camVer)
{
    const Decision& d = rule.byType[deviceType - 1];
    uint8_t value;
    switch (d.kind) {
    case Kind::Skip:
        return;
    case Kind::Const:
        value = d.below;
        break;
    case Kind::AtLeast:
        value = camVer >= d.target ? 1 : 0;
        break;
    case Kind::Below:
    default:
        value = camVer < d.target ? d.below : d.above;
        break;
    }
    bool yes = d.kind == Kind::Below ? camVer < d.target : value != 0;
    tarn_log_print(2, "libtarn", "CAM_VER[0x%x] TARGET[0x%x] %s\n", camVer, d.target,
                   yes ? rule.supported : rule.notSupported);
    tarn_set_camera_status(index, rule.item, value);
}

}  // namespace

void tarn_capability_preset(int32_t index, const tarn_camera_version& version)
{
    if (version.known_type())
        apply_rule(index, kRectMotionFirst, version.product, version.number());
}

void tarn_capability_apply(int32_t index, const tarn_camera_version& version)
{
    if (!version.known_type())
        return;
    tarn_set_camera_status(index, TARN_ITEM_DEVICE_TYPE, static_cast<uint8_t>(version.product));
    for (const CapabilityRule& rule : kCapabilityRules)
        apply_rule(index, rule, version.product, version.number());
    if (version.product != 4 || version.major != 4 || version.minor != 4)
        return;
    uint32_t build = static_cast<uint32_t>(version.patch) * 256 + version.trial;
    uint8_t value = build >= 0x407 ? 1 : 0;
    tarn_log_print(2, "libtarn",
                   value ? "CAM_VER[0x%x] TARGET[0x%x]Supported reboot, and factory reset\n"
                         : "CAM_VER[0x%x] TARGET[0x%x] not support reboot, and factory reset\n",
                   build, 0x407);
    tarn_set_camera_status(index, TARN_ITEM_REBOOT, value);
    tarn_set_camera_status(index, TARN_ITEM_FACTORY_RESET, value);
}
