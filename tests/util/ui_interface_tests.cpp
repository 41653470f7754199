// The user-interface signals, their combiners, translation, the text-mode
// handlers and the shutdown request.
#include "util/ui_interface.h"

#include "common/files.h"
#include "common/tempdatadir.h"
#include "util/log.h"
#include "util/shutdown.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <stdexcept>
#include <thread>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// Every test leaves the process-wide signals without slots.
class UiInterfaceTest : public ::testing::Test
{
protected:
    // Most slots here capture locals of their test by reference, so one left connected would write
    // to a dead stack frame on the next raise. TearDown also runs after a failed ASSERT has cut
    // the test short.
    void TearDown() override
    {
        uiInterface.ThreadSafeMessageBox.disconnect_all_slots();
        uiInterface.ThreadSafeAskFee.disconnect_all_slots();
        uiInterface.InitMessage.disconnect_all_slots();
        uiInterface.Translate.disconnect_all_slots();
        uiInterface.NotifyNumConnectionsChanged.disconnect_all_slots();
        uiInterface.NotifyAlertChanged.disconnect_all_slots();
    }
};

} // namespace

TEST_F(UiInterfaceTest, StyleValues)
{
    // The composite styles are sums of the single bits: an error is 0x10000000 (modal) + 0x400 (OK
    // button) + 0x2 (icon). Information has neither the modal bit nor an icon.
    EXPECT_EQ(CClientUIInterface::MSGBOX_ICON_WARNING, 0x1u);
    EXPECT_EQ(CClientUIInterface::MSGBOX_ICON_ERROR, 0x2u);
    EXPECT_EQ(CClientUIInterface::MSGBOX_BTN_OK, 0x400u);
    EXPECT_EQ(CClientUIInterface::MSGBOX_BTN_MASK, 0x7fd4400u);
    EXPECT_EQ(CClientUIInterface::MSGBOX_MODAL, 0x10000000u);
    EXPECT_EQ(CClientUIInterface::MSGBOX_INFORMATION, 0x400u);
    EXPECT_EQ(CClientUIInterface::MSGBOX_WARNING, 0x10000401u);
    EXPECT_EQ(CClientUIInterface::MSGBOX_ERROR, 0x10000402u);
    EXPECT_EQ(CT_NEW, 0);
    EXPECT_EQ(CT_UPDATED, 1);
    EXPECT_EQ(CT_DELETED, 2);
}

TEST_F(UiInterfaceTest, TranslateOptionalLastValue)
{
    // Without slots the signal returns an empty optional, and _() then falls back to the text it
    // was given.
    EXPECT_FALSE(uiInterface.Translate("Error"));
    EXPECT_EQ(_("Error"), "Error");

    boost::signals2::connection first =
        uiInterface.Translate.connect([](const char* psz) { return std::string("first:") + psz; });
    uiInterface.Translate.connect([](const char* psz) { return std::string("Fehler"); });
    EXPECT_EQ(_("Error"), "Fehler");  // the last slot's result

    uiInterface.Translate.disconnect_all_slots();
    // Disconnecting all slots ended the old connection, so the variable takes a new one for the
    // single disconnect below.
    first = uiInterface.Translate.connect([](const char* psz) { return std::string("first:") + psz; });
    EXPECT_EQ(_("Error"), "first:Error");
    first.disconnect();
    EXPECT_EQ(_("Error"), "Error");
}

TEST_F(UiInterfaceTest, AskFeeLastValue)
{
    // Unlike Translate, this signal has no empty result to return: raising it with no slot throws,
    // so a handler must be connected before a fee is asked for.
    EXPECT_THROW(uiInterface.ThreadSafeAskFee(1000, "Sending..."), boost::signals2::no_slots_error);

    std::vector<std::pair<int64_t, std::string>> calls;
    uiInterface.ThreadSafeAskFee.connect([&](int64_t nFee, const std::string& strCaption) {
        calls.emplace_back(nFee, strCaption);
        return true;
    });
    EXPECT_TRUE(uiInterface.ThreadSafeAskFee(1000, "Sending..."));
    uiInterface.ThreadSafeAskFee.connect([&](int64_t nFee, const std::string& strCaption) {
        calls.emplace_back(nFee, strCaption);
        return false;
    });
    // The fee does not fit in 32 bits, so the check on the recorded calls would catch a narrowing
    // on the way to the slot.
    EXPECT_FALSE(uiInterface.ThreadSafeAskFee(int64_t(1) << 40, "Sending..."));
    ASSERT_EQ(calls.size(), 3u);  // both slots ran on the second raise, in connection order
    EXPECT_EQ(calls[2], std::make_pair(int64_t(1) << 40, std::string("Sending...")));
}

TEST_F(UiInterfaceTest, SlotsSeeTheirCallInTheRaisingThread)
{
    std::string message, caption;
    unsigned int style = 0;
    uiInterface.ThreadSafeMessageBox.connect([&](const std::string& m, const std::string& c, unsigned int s) {
        message = m;
        caption = c;
        style = s;
    });
    uiInterface.ThreadSafeMessageBox("Error: Disk space is low!", "", CClientUIInterface::MSGBOX_ERROR);
    EXPECT_EQ(message, "Error: Disk space is low!");
    EXPECT_EQ(caption, "");
    EXPECT_EQ(style, 0x10000402u);

    std::vector<std::string> inits;
    uiInterface.InitMessage.connect([&](const std::string& m) { inits.push_back(m); });
    uiInterface.InitMessage("Loading block index...");
    uiInterface.InitMessage("Done loading");
    EXPECT_EQ(inits, (std::vector<std::string>{"Loading block index...", "Done loading"}));

    std::thread::id idSlot;
    // Starts at a value that is not raised, so the check below fails if the slot did not run.
    int nConnections = -1;
    uiInterface.NotifyNumConnectionsChanged.connect([&](int n) {
        nConnections = n;
        idSlot = std::this_thread::get_id();
    });
    std::thread::id idRaiser;
    // Raised from another thread to show that slots run inside the raise, in the raiser's thread.
    // A slot that touches thread-bound state has to pass the call on itself. The join lets both
    // ids be read here.
    std::thread([&] {
        idRaiser = std::this_thread::get_id();
        uiInterface.NotifyNumConnectionsChanged(8);
    }).join();
    EXPECT_EQ(nConnections, 8);
    EXPECT_EQ(idSlot, idRaiser);

    uint256 hashSeen;
    // Starts different from the value raised below, so a slot that never ran is noticed.
    ChangeType change = CT_NEW;
    uiInterface.NotifyAlertChanged.connect([&](const uint256& hash, ChangeType ct) {
        hashSeen = hash;
        change = ct;
    });
    uint256 hash;
    hash.SetHex("00000000000000000000000000000000000000000000000000000000deadbeef");
    uiInterface.NotifyAlertChanged(hash, CT_DELETED);
    EXPECT_EQ(hashSeen, hash);
    EXPECT_EQ(change, CT_DELETED);
}

TEST_F(UiInterfaceTest, NothingConnectedAndThrowingSlots)
{
    // Signals without a result do nothing when no slot is connected, so code with no interface
    // attached can raise them freely.
    EXPECT_NO_THROW(uiInterface.ThreadSafeMessageBox("m", "c", CClientUIInterface::MSGBOX_WARNING));
    EXPECT_NO_THROW(uiInterface.InitMessage("m"));
    EXPECT_NO_THROW(uiInterface.NotifyNumConnectionsChanged(1));

    uiInterface.InitMessage.connect([](const std::string&) { throw std::runtime_error("slot failed"); });
    // An exception from a slot passes through the raise to the raiser, which has to be ready for
    // it.
    EXPECT_THROW(uiInterface.InitMessage("m"), std::runtime_error);
}

TEST_F(UiInterfaceTest, TextModeHandlers)
{
    // Set up before the handlers write anything, since the log is compared as a whole at the end.
    const TempDataDir dataDir("zelvo-ui");
    const fs::path& dir = dataDir.Path();

    noui_connect();
    // With no user to ask, the text-mode handler accepts the fee.
    EXPECT_TRUE(uiInterface.ThreadSafeAskFee(5000, "Sending..."));

    struct Case {
        unsigned int style;
        const char* caption;
        const char* expectedStderr;
    };
    // The three composite styles replace the caption with their own word, even one that was given.
    // The last style, 0x2, has the error icon but is not equal to 0x10000402, so "Given" stays.
    const Case cases[] = {
        {CClientUIInterface::MSGBOX_ERROR, "", "Error: boom\n"},
        {CClientUIInterface::MSGBOX_WARNING, "Given", "Warning: boom\n"},
        {CClientUIInterface::MSGBOX_INFORMATION, "", "Information: boom\n"},
        {CClientUIInterface::MSGBOX_ICON_ERROR, "Given", "Given: boom\n"},  // not an exact style
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        uiInterface.ThreadSafeMessageBox("boom", c.caption, c.style);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expectedStderr) << c.style;
    }
    // This handler writes only to the log, as its line there shows.
    uiInterface.InitMessage("Loading wallet...");

    // The log line carries the caption as given.
    EXPECT_EQ(ReadFile(dir / "debug.log"),
              ": boom\nGiven: boom\n: boom\nGiven: boom\ninit message: Loading wallet...\n");
}

TEST(Shutdown, StartShutdownSetsTheRequest)
{
    // The flag belongs to the process and is not reset here, so a test that requests shutdown
    // earlier in the same run would make this fail.
    EXPECT_FALSE(fRequestShutdown);
    std::thread([] { StartShutdown(); }).join();
    EXPECT_TRUE(fRequestShutdown);
    // A second request must be harmless, since several places may ask for shutdown.
    StartShutdown();
    EXPECT_TRUE(fRequestShutdown);
}
