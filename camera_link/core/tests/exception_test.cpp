// An export whose work throws inside the library (here: every allocation of the calling thread fails)
// answers its failure result instead of letting the exception reach a C caller, and the library goes on
// working once memory is back.
#include "camera_fixture.h"
#include "failing_allocation.h"

namespace {

class ExceptionTest : public CameraTest {};

TEST_F(ExceptionTest, ExportsAnswerTheirFailureWhenAllocationsFail)
{
    const char* address = cam_->options().address.c_str();
    const char* password = options_.password.c_str();
    ASSERT_EQ(QLX_LocalDisconnect(handle_), QLX_Result_Success);
    handle_ = nullptr;
    {
        suite::FailingAllocations failing;
        EXPECT_EQ(QLX_LocalConnect(address, password), nullptr);
    }
    handle_ = QLX_LocalConnect(address, password);
    ASSERT_NE(handle_, nullptr);
    int32_t volume = -1;
    EXPECT_EQ(QLX_GetSpeakerVolume(handle_, &volume), QLX_Result_Success);
}

}  // namespace
