// GoogleTest main for the wizard's window tests: one wx application and one
// active GUI event loop for the whole run, asserts and unexpected modal
// dialogs turned into test failures so nothing can block the run.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/confbase.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/modalhook.h>

#include "support/test_isolation.hpp"
#include "wizard_ui/jp_app.hpp"

namespace {

class Test_App : public wxApp {
public:
    bool OnInit() override { return true; }
};

class Fail_On_Modal : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override {
        ADD_FAILURE() << "unexpected modal dialog: " << dialog->GetTitle().utf8_string();
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

void fail_on_assert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
    ADD_FAILURE_AT(file.utf8_string().c_str(), line)
        << "wx assert in " << func.utf8_string() << ": " << cond.utf8_string() << " " << msg.utf8_string();
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(Test_App);

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    kfk::test::isolate_tests_from_each_other();
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "wxWidgets could not start (no display?)\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    // No test reads or writes the user's own settings: those that need a
    // configuration set one of their own.
    wxConfigBase::DontCreateOnDemand();
    delete wxConfigBase::Set(nullptr);
    kfk::wizard::use_user_locale();
    wxInitAllImageHandlers();
    wxSetAssertHandler(fail_on_assert);
    Fail_On_Modal modal_guard;
    modal_guard.Register();
    int rc = 0;
    {
        wxGUIEventLoop loop;
        wxEventLoopActivator active(&loop);
        rc = RUN_ALL_TESTS();
    }
    modal_guard.Unregister();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return rc;
}
