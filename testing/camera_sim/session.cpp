#include "session.h"

#include "camera.h"
#include "command_set.h"

namespace camera_sim {

Session::Session(Camera& camera, std::unique_ptr<Link> link, int number, bool dataChannel)
    : camera_(camera), link_(std::move(link)), number_(number), dataChannel_(dataChannel), outbox_(*link_, [&camera] {
          return camera.state().with([](Settings& s) { return std::exchange(s.coalesce, 0); });
      })
{
}

Session::~Session() { stop(); }

void Session::start()
{
    reader_ = std::thread([this] { run(); });
}

void Session::stop()
{
    link_->shutdown();
    if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id())
        reader_.join();
    outbox_.stop();
}

void Session::send(uint32_t commandId, const Bytes& data) { outbox_.post(EncodeFrame(commandId, data), {}); }

void Session::sendRaw(const Bytes& bytes)
{
    // Raw bytes bypass framing but keep their place among the frames.
    outbox_.postAction(std::chrono::milliseconds(0), [this, bytes] { link_->write(bytes.data(), bytes.size()); });
}

void Session::run()
{
    FrameReader reader;
    uint8_t buffer[4096];
    for (;;) {
        int n = link_->read(buffer, sizeof buffer, 200);
        if (n < 0)
            break;
        reader.feed(buffer, static_cast<size_t>(n));
        Frame frame;
        while (reader.next(frame)) {
            camera_.log().record(number_, link_->transport(), frame);
            if (!frame.sumOk)
                continue;
            if (dataChannel_)
                camera_.uploadPart(frame);
            else
                handleRequest(frame);
        }
    }
    camera_.media().sessionEnded(number_);
    finished_ = true;
}

void Session::handleRequest(const Frame& frame)
{
    CameraState& state = camera_.state();
    const uint32_t id = frame.commandId;
    if (state.takeRule(RuleKind::CloseOn, id)) {
        link_->shutdown();
        return;
    }
    SessionKind kind{link_->p2pSession() >= 0, camera_.uploadPort()};
    Answer a = Respond(frame, state, camera_.vision(), kind);
    if (!a.reply)
        return;
    camera_.media().adjust(frame.data, id, number_, kind.p2p, a);
    if (id == keepaliveRequest && !state.with([](Settings& s) { return s.keepalive; }))
        return;
    if (auto r = state.takeRule(RuleKind::ReplyData, id)) {
        a.data = r->bytes;
        a.followUps.clear();
        a.upload.reset();
    }
    if (auto r = state.takeRule(RuleKind::ReplyResult, id)) {
        if (a.data.empty())
            a.data.push_back(0);
        a.data[0] = static_cast<uint8_t>(r->value);
    }
    if (auto r = state.takeRule(RuleKind::ReplyId, id))
        a.replyId = r->value;
    if (state.takeRule(RuleKind::Drop, id))
        return;
    Shape shape;
    if (auto r = state.takeRule(RuleKind::Delay, id))
        shape.delay = std::chrono::milliseconds(r->value);
    shape.badSum = state.takeRule(RuleKind::BadSum, id).has_value();
    if (auto r = state.takeRule(RuleKind::Split, id)) {
        shape.splitChunk = r->chunk;
        shape.splitPause = std::chrono::milliseconds(r->value);
    }
    if (auto r = state.takeRule(RuleKind::Junk, id)) {
        shape.junk = r->bytes;
        shape.junkSeparate = r->separate;
    }
    bool accepted = a.replyId == id + 0x10000 && !a.data.empty() && a.data[0] == 1;
    if (accepted && a.upload)
        camera_.beginUpload(*a.upload, shared_from_this());
    outbox_.post(EncodeFrame(a.replyId, a.data), shape);
    if (accepted)
        camera_.media().apply(frame.data, id, number_, *link_);
    Shape followShape;
    followShape.delay = shape.delay;
    if (accepted)
        for (const auto& f : a.followUps) {
            Shape s = followShape;
            s.delay += f.delay;
            outbox_.post(EncodeFrame(f.commandId, f.data), s);
        }
}

}  // namespace camera_sim
