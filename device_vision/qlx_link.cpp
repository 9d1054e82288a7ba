// Binds the vision transport to the camera link library when this library is loaded.
#include "qlx_api.h"
#include "vision_transport.h"

namespace {

[[gnu::constructor]] void BindCameraLinkLibrary()
{
    tavikw::CameraLink link;
    link.transfer = &QLX_TransferFenroVisionCommand;
    link.setReplyCallback = &QLX_SetFenroVisionCallback;
    tavikw::SetCameraLink(link);
}

}  // namespace
