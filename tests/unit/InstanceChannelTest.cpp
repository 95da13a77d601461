// The single-instance pieces that need no second process: names, texts, the frame format,
// the folder rule, the lock and the handling of one received message.

#include "InstanceChannel.h"
#include "TempHome.h"
#include "ToolsCodePage.h"
#include "ToolsInst2.h"
#include "ToolsText.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct NameCase {
    const char* file;
    const char* name;
};

TEST(InstanceName, FirstLetterKeptRestLowerCutAtFirstDot) {
    const NameCase cases[] = {
        {"KELVARI.EXE", "Kelvari"},
        {"/opt/tools/Kelvari", "Kelvari"},
        {"/opt/tools/kelvari.exe", "kelvari"},
        {"/home/a.b/ZeitProg.tar.gz", "Zeitprog"},
        {".hidden", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InstanceNameOf(c.file), c.name) << c.file;
    // National letters follow the Windows-1252 table.
    EXPECT_EQ(InstanceNameOf(W("/x/ÄPFELUHRÖ.EXE")), W("Äpfeluhrö"));
    EXPECT_EQ(InstanceNameOf(W("ŠŒŽŸ")), W("Šœžÿ"));
}

TEST(InstanceName, LowerCharIsTheCounterpartOfUpperChar) {
    for (int ch = 0; ch < 256; ++ch) {
        unsigned char lower = LowerChar(static_cast<unsigned char>(ch));
        if (lower != ch && ch != 0x8E) { // the upper-case table leaves ž alone
            EXPECT_EQ(UpperChar(lower), ch) << ch;
        }
    }
}

TEST(HandOverTexts, FolderGetsUpperFirstLetterAndTrailingSeparator) {
    EXPECT_EQ(HandOverFolderText("/home/anna"), "/home/anna/");
    EXPECT_EQ(HandOverFolderText("/home/anna/"), "/home/anna/");
    EXPECT_EQ(HandOverFolderText("c:/tools"), "C:/tools/");
    EXPECT_EQ(HandOverFolderText(""), "/");
    EXPECT_EQ(HandOverFolderText(W("ädir")), W("Ädir/"));
}

TEST(HandOverTexts, CommandLineQuotesArgumentsWithBlanks) {
    EXPECT_EQ(CommandLineText({"/opt/Kelvari", "/SysTray"}), "/opt/Kelvari /SysTray");
    EXPECT_EQ(CommandLineText({"/my progs/Kelvari", "", "a b"}), "\"/my progs/Kelvari\" \"\" \"a b\"");
}

class HandleMessage : public ::testing::Test {
protected:
    void SetUp() override {
        ReceivedFolder.clear();
        ReceivedCommandLine.clear();
        OnSecondStart = [this] {
            ++calls;
            return 17;
        };
    }
    void TearDown() override { OnSecondStart = nullptr; }
    int calls = 0;
};

TEST_F(HandleMessage, FolderMessageIsStoredAndAnsweredWithoutTheCallback) {
    EXPECT_EQ(HandleHandOverMessage(InstanceMarker, 0, std::string("/home/x/\0junk", 13)), 0);
    EXPECT_EQ(ReceivedFolder, "/home/x/");
    EXPECT_EQ(calls, 0);
    // The marker in wParam decides, whatever the tag says.
    EXPECT_EQ(HandleHandOverMessage(InstanceMarker, InstanceMarker, "/y/"), 0);
    EXPECT_EQ(calls, 0);
}

TEST_F(HandleMessage, CommandLineIsTrimmedAndAnsweredByTheCallback) {
    EXPECT_EQ(HandleHandOverMessage(0, InstanceMarker, std::string(" \t/opt/Kelvari /SysTray\r\n\0tail", 31)), 17);
    EXPECT_EQ(ReceivedCommandLine, "/opt/Kelvari /SysTray");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(HandleHandOverMessage(5, 0, ""), 17);
    EXPECT_EQ(ReceivedCommandLine, "");
    OnSecondStart = nullptr;
    EXPECT_EQ(HandleHandOverMessage(0, InstanceMarker, "x"), 0);
}

TEST(InstanceFrames, RoundTripInPiecesAndTogether) {
    InstanceFrame a{InstanceMarker, 0, "/home/anna/"};
    InstanceFrame b{0, InstanceMarker, std::string("cmd\0line", 8)};
    std::string wire = EncodeInstanceFrame(a) + EncodeInstanceFrame(b);
    ASSERT_EQ(wire.size(), 2 * InstanceFrameHeaderSize + a.bytes.size() + b.bytes.size());
    EXPECT_EQ(wire.substr(0, 4), std::string("\x15\xCD\x5B\x07", 4)); // 123456789 little-endian

    InstanceFrameReader reader;
    for (char ch : wire) {
        reader.Feed(&ch, 1);
        if (auto frame = reader.Next()) {
            if (frame->wParam == InstanceMarker)
                EXPECT_EQ(frame->bytes, a.bytes);
            else
                EXPECT_EQ(frame->bytes, b.bytes);
        }
    }
    EXPECT_EQ(reader.Buffered(), 0u);

    InstanceFrameReader together;
    together.Feed(wire.data(), wire.size());
    EXPECT_EQ(together.Next()->tag, 0u);
    EXPECT_EQ(together.Next()->tag, InstanceMarker);
    EXPECT_FALSE(together.Next());
    EXPECT_EQ(EncodeInstanceAnswer(-2), std::string("\xFE\xFF\xFF\xFF", 4));
}

TEST(InstanceFrames, OversizedFrameBreaksTheReader) {
    InstanceFrame big{0, InstanceMarker, std::string(InstanceMaxPayload, 'x')};
    InstanceFrameReader fits;
    std::string wire = EncodeInstanceFrame(big);
    fits.Feed(wire.data(), wire.size());
    EXPECT_TRUE(fits.Next());

    big.bytes += 'y';
    wire = EncodeInstanceFrame(big);
    InstanceFrameReader reader;
    reader.Feed(wire.data(), InstanceFrameHeaderSize); // the header alone decides
    EXPECT_FALSE(reader.Next());
    EXPECT_TRUE(reader.Broken());
    reader.Feed(wire.data(), wire.size());
    EXPECT_FALSE(reader.Next());
    EXPECT_EQ(reader.Buffered(), 0u);
}

TEST(InstanceFolder, PrivateSubFolderOfTheRuntimeFolder) {
    std::string runtime = testsupport::MakeTempDir("runtime");
    std::string folder = InstanceChannelFolderFor(runtime.c_str(), ::getuid());
    EXPECT_EQ(folder, runtime + "/kelvari");
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A sub-folder of ours that others could enter is closed again.
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(InstanceChannelFolderFor(runtime.c_str(), ::getuid()), folder);
    ::lstat(folder.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(InstanceFolder, UnsafeRuntimeFolderFallsBackToAPrivateFolderOfTheUsersOwn) {
    const std::string cache = testsupport::MakeTempDir("cache") + "/deeper/cache";
    const std::string home = testsupport::MakeTempDir("home");
    const std::string fallback = cache + "/kelvari";
    std::string open = testsupport::MakeTempDir("open-runtime");
    ::chmod(open.c_str(), 0755);
    EXPECT_EQ(InstanceChannelFolderFor(open.c_str(), ::getuid(), cache.c_str(), home.c_str()), fallback);
    EXPECT_EQ(InstanceChannelFolderFor(nullptr, ::getuid(), cache.c_str(), home.c_str()), fallback);
    EXPECT_EQ(InstanceChannelFolderFor("relative/dir", ::getuid(), cache.c_str(), home.c_str()), fallback);
    struct stat st {};
    ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());

    // Without a cache folder: the home folder's .cache; a relative one counts as none.
    EXPECT_EQ(InstanceChannelFolderFor(nullptr, ::getuid(), nullptr, home.c_str()), home + "/.cache/kelvari");
    EXPECT_EQ(InstanceChannelFolderFor(nullptr, ::getuid(), "cache", home.c_str()), home + "/.cache/kelvari");

    // A "kelvari" entry that is a link to somewhere else is not used.
    std::string runtime = testsupport::MakeTempDir("linked-runtime");
    std::string elsewhere = testsupport::MakeTempDir("elsewhere");
    ASSERT_EQ(::symlink(elsewhere.c_str(), (runtime + "/kelvari").c_str()), 0);
    EXPECT_EQ(InstanceChannelFolderFor(runtime.c_str(), ::getuid(), cache.c_str(), home.c_str()), fallback);
}

// A cache folder that others may write, or one that is a link placed there, is no place for
// the channel: no folder rather than one another user controls.
TEST(InstanceFolder, CacheFolderOthersCanChangeIsRefused) {
    const std::string shared = testsupport::MakeTempDir("shared-cache");
    ::chmod(shared.c_str(), 0777);
    EXPECT_EQ(InstanceChannelFolderFor(nullptr, ::getuid(), shared.c_str(), "/nonexistent"), "");
    const std::string link = testsupport::MakeTempDir("link-parent") + "/cache";
    ASSERT_EQ(::symlink(testsupport::MakeTempDir("target").c_str(), link.c_str()), 0);
    EXPECT_EQ(InstanceChannelFolderFor(nullptr, ::getuid(), link.c_str(), "/nonexistent"), "");
}

TEST(InstanceLock, OnlyOneHolderAndReleasedWithTheChannel) {
    std::string folder = InstanceChannelFolderFor(testsupport::MakeTempDir("lock").c_str(), ::getuid());
    auto first = std::make_unique<InstanceChannel>("Kelvari", folder);
    InstanceChannel second("Kelvari", folder);
    InstanceChannel other("Anders", folder);
    EXPECT_TRUE(first->TryClaim());
    EXPECT_FALSE(second.TryClaim());
    EXPECT_EQ(second.LastError(), 0);
    EXPECT_TRUE(other.TryClaim()); // another program name is another instance

    ASSERT_TRUE(first->Listen());
    std::string socketPath = first->SocketPath();
    struct stat st {};
    ASSERT_EQ(::lstat(socketPath.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0077, 0u);

    first.reset();
    EXPECT_NE(::lstat(socketPath.c_str(), &st), 0); // removed with its channel
    EXPECT_TRUE(second.TryClaim());
    EXPECT_FALSE(InstanceChannel("Kelvari", "/nonexistent-folder").TryClaim());
}

TEST(InstanceLock, LongNamesStillFitASocketPath) {
    std::string folder = InstanceChannelFolderFor(testsupport::MakeTempDir("long").c_str(), ::getuid());
    InstanceChannel a(std::string(300, 'a'), folder);
    InstanceChannel b(std::string(299, 'a') + "b", folder);
    EXPECT_LT(a.SocketPath().size(), 108u);
    EXPECT_NE(a.SocketPath(), b.SocketPath());
    ASSERT_TRUE(a.TryClaim());
    EXPECT_TRUE(a.Listen()) << a.LastCall() << " " << a.LastError();
    EXPECT_TRUE(b.TryClaim());
    InstanceChannel slash("a/b", folder);
    EXPECT_EQ(slash.LockPath(), folder + "/a_b.lock");
}

} // namespace
