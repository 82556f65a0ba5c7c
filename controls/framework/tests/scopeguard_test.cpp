// The dismissible guard and the modal dialog's scope: clean-up runs once, unless dismissed,
// also when an exception passes; the container hears of the dialog's end whatever happens.
#include "framework/scopeguard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// The guard hands its bound int to the clean-up when it leaves scope: once normally, not at all
// after Dismiss, once more when an exception unwinds it, and a throwing clean-up must not escape
// its destructor.
TEST(ScopeGuard, RunsUnlessDismissedAndSwallowsItsOwnFailure)
{
    int closed = 0;
    auto close = [](int& count) { ++count; };
    {
        CDismissibleGuard guard(closed, close);
    }
    EXPECT_EQ(closed, 1);
    {
        CDismissibleGuard guard(closed, close);
        guard.Dismiss();
    }
    EXPECT_EQ(closed, 1);
    try {
        CDismissibleGuard guard(closed, close);
        throw std::runtime_error("failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(closed, 2);
    EXPECT_NO_THROW(
        { CDismissibleGuard guard(closed, [](int&) { throw std::runtime_error("clean-up failed"); }); });
}

// SControl and SDialog give CModalScope only the members it calls; calls logs the order in which
// they run.
struct SControl
{
    std::string calls;
    void PreModalDialog() { calls += "pre "; }
    void PostModalDialog() { calls += "post"; }
};

struct SDialog
{
    SControl& control;
    bool fail = false;
    // With fail set, DoModal logs itself before it throws, so the test can see that the dialog
    // ran.
    INT_PTR DoModal()
    {
        control.calls += "modal ";
        if (fail)
            throw std::runtime_error("dialog failed");
        return 1;
    }
};

TEST(ModalScope, TellsTheContainerBeforeAndAfterTheDialog)
{
    SControl control;
    SDialog dialog{control};
    {
        CModalScope scope(control, dialog);
        EXPECT_EQ(scope.GetResult(), 1);
        EXPECT_EQ(control.calls, "pre modal ");
    }
    EXPECT_EQ(control.calls, "pre modal post");

    control.calls.clear();
    dialog.fail = true;
    // Even when DoModal throws out of the constructor, PostModalDialog still runs, so the log ends
    // with post as in the normal case.
    EXPECT_THROW(CModalScope(control, dialog), std::runtime_error);
    EXPECT_EQ(control.calls, "pre modal post");
}

} // namespace
