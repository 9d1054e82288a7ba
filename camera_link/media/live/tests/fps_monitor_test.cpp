// The frame-rate monitor's checks on injected frame rates, with the resolution request captured.
#include "live_media.h"
#include "tarn_fps_monitor.h"

#include <gtest/gtest.h>

using namespace live_test;

namespace {

// Holds each `down` argument in call order, so tests compare sizes before and after checks and
// read back() for the latest direction.
std::vector<uint8_t> g_requests;  // directions asked for: 1 lower, 0 higher
// The change_resolution hook returns this value. SetUp sets it to 1; with 5 the refusal test shows
// that direction is not asked again.
int32_t g_answer = 1;
bool g_connected = true;

int32_t change_resolution(const char*, uint8_t down)
{
    g_requests.push_back(down);
    return g_answer;
}

bool is_connected(const char*) { return g_connected; }

class FpsMonitor : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starts from the current hooks, so the camera lookup set by decoder_env stays and only
        // two hooks change.
        tarn_decoder_hooks hooks = tarn_decoder_get_hooks();
        hooks.change_resolution = change_resolution;
        hooks.is_connected = is_connected;
        tarn_decoder_set_hooks(hooks);
        // These globals outlive each test, so they are reset here.
        g_requests.clear();
        g_answer = 1;
        g_connected = true;
        m = env.manage;
        // No limit, so only the high-rate test bounds upward requests.
        m->limit_resolution = TARN_NO_LIMIT_RESOLUTION;
    }
    void camera(uint8_t deviceType, int32_t resolution, bool longExposure = false)
    {
        m->device_type = deviceType;
        m->current_resolution = resolution;
        m->long_exposure = longExposure;
    }
    // Runs checks at a steady rate; the number of the check that sent the first request, 0 for none.
    int checks_until_request(uint32_t fps, int checks)
    {
        m->fps = fps;
        // Counts from the current size, so requests from earlier calls in the same test are
        // ignored.
        size_t before = g_requests.size();
        for (int i = 1; i <= checks; ++i) {
            tarn_fps_check(m);
            if (g_requests.size() > before)
                return i;
        }
        return 0;
    }

    decoder_env env;
    tarn_decoder_manage* m = nullptr;
};

}  // namespace

TEST_F(FpsMonitor, LowRatesAskForALowerResolutionByDeviceTypeAndExposure)
{
    // Each case gives the device type, current resolution, long exposure, the injected fps, and
    // the check expected to send the first request (0 for none in 100). For example, device 4 at 7
    // fps asks on check 16 only without long exposure.
    struct Case {
        uint8_t device;
        int32_t resolution;
        bool longExposure;
        uint32_t fps;
        int firstRequest;
    } cases[] = {
        {2, 0, false, 2, 16}, {2, 0, false, 3, 0},  {4, 0, true, 7, 0},   {4, 0, false, 7, 16},
        {4, 0, true, 4, 16},  {1, 1, false, 9, 31}, {1, 2, false, 9, 16}, {1, 0, false, 10, 0},
    };
    for (const auto& c : cases) {
        // The counters persist on the shared manage record from the previous case.
        m->low_fps_count = m->high_fps_count = 0;
        m->down_refused = m->up_refused = 0;
        camera(c.device, c.resolution, c.longExposure);
        EXPECT_EQ(c.firstRequest, checks_until_request(c.fps, 100))
            << "device " << int(c.device) << " resolution " << c.resolution << " fps " << c.fps;
        if (c.firstRequest) {
            EXPECT_EQ(1, g_requests.back());
        }
    }
}

TEST_F(FpsMonitor, HighRatesAskForAHigherResolutionUpToTheLimit)
{
    m->limit_resolution = 1;
    camera(1, 2);
    // With limit 1, resolution 2 may go up once; at 25 fps that request comes on check 61.
    EXPECT_EQ(61, checks_until_request(25, 100));
    EXPECT_EQ(0, g_requests.back());
    // The camera went back to 1 and the decoder restarted: the limit is reached, nothing more is asked.
    m->low_fps_count = m->high_fps_count = 0;
    m->down_refused = m->up_refused = 0;
    camera(1, 1);
    EXPECT_EQ(0, checks_until_request(25, 200));
    // At the limit the upward request is counted as refused without calling the hook.
    EXPECT_EQ(1, m->up_refused);
}

TEST_F(FpsMonitor, ARefusedDirectionIsNotAskedAgainUntilTheOtherIsAccepted)
{
    camera(1, 0);
    g_answer = 5;
    EXPECT_EQ(16, checks_until_request(5, 100));
    EXPECT_EQ(0, checks_until_request(5, 100));
    g_answer = 1;
    // An accepted upward request at 20 fps clears the downward refusal, so 5 fps asks again on
    // check 16.
    EXPECT_EQ(61, checks_until_request(20, 100));
    EXPECT_EQ(16, checks_until_request(5, 100));
}

TEST_F(FpsMonitor, NothingIsAskedWhileTheCameraIsNotConnected)
{
    camera(1, 0);
    g_connected = false;
    EXPECT_EQ(0, checks_until_request(2, 100));
    EXPECT_EQ(0, checks_until_request(30, 200));
    // While disconnected, low rates do not even advance the count.
    EXPECT_EQ(0, m->low_fps_count);
}

TEST_F(FpsMonitor, RatesBetweenTheThresholdAndTwelveClearBothCounts)
{
    camera(1, 0);
    m->fps = 5;
    for (int i = 0; i < 10; ++i)
        tarn_fps_check(m);
    // Ten high checks after ten low ones leave the low count at 0, and 11 fps then clears the high
    // count too.
    m->fps = 20;
    for (int i = 0; i < 10; ++i)
        tarn_fps_check(m);
    EXPECT_EQ(0, m->low_fps_count);
    m->fps = 11;
    tarn_fps_check(m);
    EXPECT_EQ(0, m->low_fps_count);
    EXPECT_EQ(0, m->high_fps_count);
}
