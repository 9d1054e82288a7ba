// camera_sim driven through its real sockets: the command port with camera_sim's own frame writer, the
// control socket with the control client.
#include "sim_fixture.h"
#include "child_process.h"
#include "loopback.h"
#include "temp_dir.h"

#include <unistd.h>

namespace camera_sim {
namespace {

using CameraSimTest = CameraSimFixture;

TEST_F(CameraSimTest, PasswordCheckAnswersOneOrTwo)
{
    const struct {
        std::string password;
        uint8_t result;
    } cases[] = {{"sim-password", 1}, {"sim-passwore", 2}, {"", 2}, {"sim-password-longer", 2}};
    for (const auto& c : cases) {
        Frame reply = Exchange(0x10062, PasswordField(c.password));
        EXPECT_EQ(reply.commandId, 0x20062u);
        EXPECT_EQ(reply.data, Bytes{c.result}) << c.password;
    }
    // The pairing password changes what the check accepts.
    Bytes change = PasswordField("sim-password");
    Bytes next = PasswordField("new");
    change.insert(change.end(), next.begin(), next.end());
    EXPECT_EQ(Exchange(0x10061, change).data, Bytes{1});
    EXPECT_EQ(Exchange(0x10062, PasswordField("new")).data, Bytes{1});
}

TEST_F(CameraSimTest, RecordsEveryFrameExactly)
{
    Bytes request = EncodeFrame(0x10062, PasswordField("abc"));
    client.send(request);
    auto logged = control.waitFrame(0x10062, replyWait);
    ASSERT_TRUE(logged);
    EXPECT_EQ(logged->bytes, request);
    EXPECT_EQ(logged->transport, "tcp");
    EXPECT_EQ(logged->dataLength, 65);
    EXPECT_TRUE(logged->sumOk);
    ASSERT_TRUE(client.readFrame(0x20062, replyWait));

    // A frame with a wrong sum is logged but never answered.
    Bytes bad = EncodeFrame(0x10029, {});
    bad.back() ^= 0xFF;
    client.send(bad);
    auto badLogged = control.waitFrame(0x10029, replyWait);
    ASSERT_TRUE(badLogged);
    EXPECT_FALSE(badLogged->sumOk);
    EXPECT_FALSE(client.readFrame(300ms));
    control.clearFrames();
    EXPECT_TRUE(control.frames().empty());
}

TEST_F(CameraSimTest, VersionReplyCarriesChosenVersionAndDeviceType)
{
    control.setVersion(1, 2, 3, 4);
    control.setDeviceType(2);
    Frame reply = Exchange(0x10001, {});
    Bytes expected{
        0x01,                    // result
        0x01, 0x02, 0x03, 0x04,  // major, minor, patch, trial
        0x00, 0x02,              // product: device type 2
    };
    EXPECT_EQ(reply.commandId, 0x20001u);
    EXPECT_EQ(reply.data, expected);
}

TEST_F(CameraSimTest, AllStatusReplyHasTheFieldsOfItsMajor)
{
    // Header 5, seven pairs 14, version 5, four pairs 8: 32 bytes for major 1; then per major.
    const struct {
        uint16_t major;
        size_t length;
    } cases[] = {{1, 32}, {2, 34}, {3, 36}, {4, 38}, {5, 46}, {6, 48}, {7, 50}, {8, 51}, {11, 54}};
    for (const auto& c : cases) {
        control.setStatusFormat(c.major, 3);
        Frame reply = Exchange(0x10024, {});
        ASSERT_EQ(reply.commandId, 0x20024u);
        ASSERT_EQ(reply.data.size(), c.length) << "major " << c.major;
        EXPECT_EQ(reply.data[0], c.major & 0xFF);  // low byte first
        EXPECT_EQ(reply.data[1], c.major >> 8);
        EXPECT_EQ(reply.data[2], 3);
    }
    control.setStatusFormat(2, 0);
    control.setStatusItem(16, 9);   // volume: the pair at 32, 33
    control.setStatusItem(1, 255);  // camera mode unknown: flag 0
    Frame reply = Exchange(0x10024, {});
    EXPECT_EQ(reply.data[5], 0);
    EXPECT_EQ(reply.data[32], 1);
    EXPECT_EQ(reply.data[33], 9);
    EXPECT_EQ(reply.data[19], 1);  // version flag, then the four bytes of the default 4.4.4.7
    EXPECT_EQ((Bytes(reply.data.begin() + 20, reply.data.begin() + 24)), (Bytes{4, 4, 4, 7}));
}

TEST_F(CameraSimTest, KeepaliveAnsweredUntilSwitchedOff)
{
    EXPECT_EQ(Exchange(0x1000A, {}).commandId, 0x2000Au);
    EXPECT_EQ(Exchange(0x1000A, {}).commandId, 0x2000Au);
    EXPECT_EQ(control.waitFrames(0x1000A, 2, replyWait).size(), 2u);
    EXPECT_EQ(control.waitFrames(0x1000A, 3, 50ms).size(), 2u);
    // A rule for any request leaves keepalive alone.
    control.dropReplies(anyRequest, 1);
    EXPECT_EQ(Exchange(0x1000A, {}).commandId, 0x2000Au);
    EXPECT_FALSE(client.readFrame(100ms));
    control.reset();
    control.setKeepalive(false);
    client.request(0x1000A, {});
    EXPECT_FALSE(client.readFrame(500ms));
    control.setKeepalive(true);
    EXPECT_EQ(Exchange(0x1000A, {}).commandId, 0x2000Au);
}

TEST_F(CameraSimTest, ReplyRulesShapeAndCountDown)
{
    control.setResult(0x10028, 3, 1);
    EXPECT_EQ(Exchange(0x10028, {5}).data, Bytes{3});
    EXPECT_EQ(Exchange(0x10028, {5}).data, Bytes{1});

    control.setReplyData(0x10029, {1, 42}, always);
    EXPECT_EQ(Exchange(0x10029, {}).data, (Bytes{1, 42}));
    EXPECT_EQ(Exchange(0x10029, {}).data, (Bytes{1, 42}));

    control.notSupported(0x10030);
    EXPECT_EQ(Exchange(0x10030, {}).commandId, 0x200FFu);
    control.setReplyId(0x10030, 0x20031, 1);
    EXPECT_EQ(Exchange(0x10030, {}).commandId, 0x20031u);

    control.dropReplies(0x10021);
    client.request(0x10021, {});
    EXPECT_FALSE(client.readFrame(300ms));

    control.delayReplies(400ms, 0x10021);
    client.request(0x10021, {});
    EXPECT_FALSE(client.readFrame(150ms));
    auto late = client.readFrame(replyWait);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->commandId, 0x20021u);

    control.badSum(0x10021);
    auto bad = Exchange(0x10021, {});
    EXPECT_FALSE(bad.sumOk);
}

TEST_F(CameraSimTest, DelayedReplyDoesNotHoldBackOtherTraffic)
{
    control.delayReplies(1000ms, 0x1001F);
    client.request(0x1001F, {});
    client.request(0x1000A, {});
    auto first = client.readFrame(replyWait);
    auto second = client.readFrame(replyWait);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->commandId, 0x2000Au);
    EXPECT_EQ(second->commandId, 0x2001Fu);
}

// Raw reads until `size` bytes came.
std::vector<Bytes> Reads(CommandClient& client, size_t size)
{
    std::vector<Bytes> reads;
    size_t got = 0;
    while (got < size) {
        Bytes r = client.readOnce(replyWait);
        if (r.empty())
            break;
        got += r.size();
        reads.push_back(r);
    }
    return reads;
}

Bytes Join(const std::vector<Bytes>& parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST_F(CameraSimTest, WriteShapes)
{
    const Bytes reply = EncodeFrame(0x20029, {1, 5});
    const Bytes junk{0x12, 0x34, 0x56};

    control.splitWrites(4, 150ms, 0x10029);
    client.request(0x10029, {});
    auto reads = Reads(client, reply.size());
    EXPECT_EQ(reads.front().size(), 4u);
    EXPECT_EQ(Join(reads), reply);

    control.junkBefore(junk, false, 0x10029);
    client.request(0x10029, {});
    Bytes withJunk = junk;
    withJunk.insert(withJunk.end(), reply.begin(), reply.end());
    EXPECT_EQ(Reads(client, withJunk.size()), std::vector<Bytes>{withJunk});

    control.junkBefore(junk, true, 0x10029);
    client.request(0x10029, {});
    EXPECT_EQ(Reads(client, withJunk.size()), (std::vector<Bytes>{junk, reply}));

    control.coalesceWrites(2);
    control.notify(0x40005, {1});
    client.request(0x10029, {});
    Bytes both = EncodeFrame(0x40005, {1});
    both.insert(both.end(), reply.begin(), reply.end());
    EXPECT_EQ(Reads(client, both.size()), std::vector<Bytes>{both});

    control.sendRaw({0xFF, 0x00});
    EXPECT_EQ(client.readOnce(replyWait), (Bytes{0xFF, 0x00}));
}

TEST_F(CameraSimTest, NotificationsOnCommand)
{
    control.notify(0x40011, {2});
    auto note = client.readFrame(replyWait);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->bytes, EncodeFrame(0x40011, {2}));
}

TEST_F(CameraSimTest, ClosesConnectionsWhenTold)
{
    ASSERT_TRUE(control.waitConnections(1, replyWait));
    control.closeOnRequest(0x10029);
    client.request(0x10029, {});
    EXPECT_TRUE(client.closedWithin(replyWait));
    EXPECT_TRUE(control.waitConnections(0, replyWait));

    CommandClient a(cam.options().address, cam.options().commandPort);
    CommandClient b(cam.options().address, cam.options().commandPort);
    ASSERT_TRUE(control.waitConnections(2, replyWait));
    control.closeConnections();
    EXPECT_TRUE(a.closedWithin(replyWait));
    EXPECT_TRUE(b.closedWithin(replyWait));
}

TEST_F(CameraSimTest, RunCommandIsRecordedNotRun)
{
    const std::string text = "/bin/touch /tmp/camera_sim_must_not_exist";
    Bytes field(1200, 0);
    std::copy(text.begin(), text.end(), field.begin());
    EXPECT_EQ(Exchange(0x10023, field).data, Bytes{1});
    EXPECT_EQ(control.runCommands(), std::vector<std::string>{text});
    EXPECT_NE(access("/tmp/camera_sim_must_not_exist", F_OK), 0);
}

TEST_F(CameraSimTest, UnknownRequestIsNotSupported) { EXPECT_EQ(Exchange(0x10099, {}).commandId, 0x200FFu); }

TEST_F(CameraSimTest, ControlRefusesBadCommands)
{
    EXPECT_THROW(control.command("no_such_command"), ControlError);
    EXPECT_THROW(control.command("drop 0x10001 0"), ControlError);
    EXPECT_THROW(control.command("delay -5 0x10001 1"), ControlError);
    EXPECT_THROW(control.command("notify 0x40005 zz"), ControlError);
    EXPECT_THROW(control.setBusy(1), ControlError);  // no P2P device without a UID
    ASSERT_TRUE(control.waitConnections(1, replyWait));
    EXPECT_EQ(control.command("connections"), "1");
}

TEST(CameraSimProcess, RestartsOnTheSameAddress)
{
    Process first;
    Options options = first.options();
    {
        CommandClient client(options.address, options.commandPort);
        ASSERT_TRUE(first.control().waitConnections(1, replyWait));
        first.stop();
        EXPECT_TRUE(client.closedWithin(replyWait));
    }
    Process second(options);
    CommandClient client(options.address, options.commandPort);
    client.request(0x10062, PasswordField(options.password));
    auto reply = client.readFrame(replyWait);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->data, Bytes{1});
}

TEST(CameraSimProcess, ControlOverTcpAndReadyFile)
{
    suite::TempDir dir;
    const std::string address = suite::LoopbackAddress();
    suite::ChildProcess sim(CAMERA_SIM_EXECUTABLE, {"--address", address, "--control", address + ":55557",
                                                    "--ready-file", dir.file("ready"), "--password", "pw"});
    ASSERT_TRUE(suite::WaitFor([&] { return access(dir.file("ready").c_str(), F_OK) == 0; }));
    Control control(address + ":55557");
    CommandClient client(address, 55555);
    EXPECT_TRUE(control.waitConnections(1, replyWait));
    client.request(0x10062, PasswordField("pw"));
    EXPECT_EQ(client.readFrame(replyWait)->data, Bytes{1});

    // A camera that cannot bind its address ends at once with a failure.
    suite::ChildProcess second(CAMERA_SIM_EXECUTABLE, {"--address", address, "--control", dir.file("c2")});
    EXPECT_EQ(second.wait(10s), 1);
}

}  // namespace
}  // namespace camera_sim
