// The eleven pages of the wizard's page book, in book order. Each page's
// behaviour lives in its own source file (page_<name>.cpp). The controls are
// public so tests can drive them as a user would.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include <wx/button.h>
#include <wx/calctrl.h>
#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/radiobox.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/textctrl.h>

#include "wizard/jp_convert.hpp"
#include "wizard_ui/page_base.hpp"
#include "wizard_ui/progress_panel.hpp"

namespace kfk::wizard {

/// Page `action`: what the wizard is to do.
class SimpleBook_Page1 : public SimpleBook_Page {
public:
    SimpleBook_Page1(wxWindow* book, Wizard_Context& context);
    bool is_Ready() override { return true; }
    void on_Action_Changed(wxCommandEvent& event);
    [[nodiscard]] wxWindow* first_Field() const override { return radio_box; }

    wxRadioBox* radio_box;
    JP_Wrap_Text* description;
};

/// Page `jsonfile`: one JSON file.
class SimpleBook_Page2 : public Path_Page {
public:
    SimpleBook_Page2(wxWindow* book, Wizard_Context& context);
    void on_Open_File(wxCommandEvent& event);
    void do_event_Update(wxCommandEvent& event);

protected:
    Page_Check check_Path(const std::string& path) override;
};

/// Page `jsondir`: a folder of JSON files.
class SimpleBook_Page3 : public Path_Page {
public:
    SimpleBook_Page3(wxWindow* book, Wizard_Context& context);
    void on_Open_Directory(wxCommandEvent& event);
    void do_event_Update(wxCommandEvent& event);

protected:
    Page_Check check_Path(const std::string& path) override;
};

/// Page `csvindir`: part of the book, but of no page sequence.
class SimpleBook_Page4 : public SimpleBook_Page {
public:
    SimpleBook_Page4(wxWindow* book, Wizard_Context& context);
    bool is_Ready() override { return true; }
    void on_Open_Directory(wxCommandEvent& event);
    [[nodiscard]] wxWindow* first_Field() const override { return field; }

    wxTextCtrl* field;
};

/// Page `filter`: which filter, if any.
class SimpleBook_Page5 : public SimpleBook_Page {
public:
    SimpleBook_Page5(wxWindow* book, Wizard_Context& context);
    bool is_Ready() override { return true; }
    void do_Update() override;
    void on_Radio_Box(wxCommandEvent& event);
    [[nodiscard]] wxWindow* first_Field() const override { return radio_box; }

    wxRadioBox* radio_box;
    JP_Wrap_Text* description;

private:
    void show_Description(int choice);
};

/// Page `filterzno`: a range of Z numbers.
class SimpleBook_Page6 : public SimpleBook_Page {
public:
    SimpleBook_Page6(wxWindow* book, Wizard_Context& context);
    bool is_Ready() override;
    void do_event_Update_From(wxCommandEvent& event);
    void do_event_Update_To(wxCommandEvent& event);
    [[nodiscard]] wxWindow* first_Field() const override { return from_field; }

    wxTextCtrl* from_field;
    wxTextCtrl* to_field;
    JP_Wrap_Text* message;

private:
    Zno_Entered entered_{false, false};
};

/// Page `filterdate`: a range of days.
class SimpleBook_Page7 : public SimpleBook_Page {
public:
    SimpleBook_Page7(wxWindow* book, Wizard_Context& context);
    bool is_Ready() override;
    void do_event_Update_From_Date(wxCalendarEvent& event);
    void do_event_Update_To_Date(wxCalendarEvent& event);
    void do_event_Sync_from_Today(wxCommandEvent& event);
    void do_event_Sync_to_Today(wxCommandEvent& event);
    void do_event_Sync_to(wxCommandEvent& event);
    void do_event_Sync_from(wxCommandEvent& event);
    void do_event_Set_Year_Button(wxCommandEvent& event);
    [[nodiscard]] wxWindow* first_Field() const override { return from_calendar; }
    static wxDateTime set_time_000000(int year);
    static wxDateTime set_time_235959(int year);

    int creation_year;
    wxStaticText* from_label;
    wxStaticText* to_label;
    wxCalendarCtrl* from_calendar;
    wxCalendarCtrl* to_calendar;
    wxButton* from_today;
    wxButton* to_today;
    wxButton* copy_to;
    wxButton* copy_from;
    std::array<wxButton*, 6> year_buttons{};
    JP_Wrap_Text* error_text;

private:
    wxSizer* add_year_buttons(wxWindow* box);
    std::array<wxDateTime, 6> year_first_{};
    std::array<wxDateTime, 6> year_last_{};
};

/// Page `filterdir`: the folder for the filtered CSV files.
class SimpleBook_Page8 : public Path_Page {
public:
    SimpleBook_Page8(wxWindow* book, Wizard_Context& context);
    void do_Update() override;
    void on_Open_Directory(wxCommandEvent& event);
    void do_event_Update(wxCommandEvent& event);

protected:
    Page_Check check_Path(const std::string& path) override;
};

/// Page `csvoutdir`: the folder the conversion writes into.
class SimpleBook_Page9 : public Path_Page {
public:
    SimpleBook_Page9(wxWindow* book, Wizard_Context& context);
    void do_Update() override;
    void on_Open_Directory(wxCommandEvent& event);
    void do_event_Input_Update(wxCommandEvent& event);

protected:
    Page_Check check_Path(const std::string& path) override;
};

/// Page `files`: the input files and their check.
class SimpleBook_Page10 : public SimpleBook_Page {
public:
    SimpleBook_Page10(wxWindow* book, Wizard_Context& context);
    bool is_Ready() override;
    void do_Update() override;
    void do_selected_Update(wxCommandEvent& event);
    void on_Button_Select_All(wxCommandEvent& event);
    void on_Button_Select_None(wxCommandEvent& event);
    void on_Button_Check_Files(wxCommandEvent& event);
    void do_Check_Files();
    void on_Button_Broken_Files(wxCommandEvent& event);
    void save_broken_file_list();
    void show_FileError();
    [[nodiscard]] wxWindow* first_Field() const override { return file_list; }

    /// The folder of the listed files, once above the names.
    wxStaticText* folder_label;
    wxCheckListBox* file_list;
    JP_Wrap_Text* status;
    /// Beside broken files, the repaired ones in the warning colour.
    JP_Wrap_Text* repaired_status;
    wxButton* select_all;
    wxButton* select_none;
    wxButton* save_broken;
    wxButton* check_files;
    bool selected_checked = false;

private:
    void tick_All(bool tick);
    void tick_Good(const std::vector<std::filesystem::path>& good);
    void list_Files();
    void todo_From_Ticks();

    /// The path of each list entry, in list order (the list shows names).
    std::vector<std::filesystem::path> entries_;
};

/// Page `convert`: the conversion and its report.
class SimpleBook_Page11 : public SimpleBook_Page {
public:
    SimpleBook_Page11(wxWindow* book, Wizard_Context& context);
    /// Waits for a running worker, so closing the window loses no output.
    ~SimpleBook_Page11() override;
    bool is_Ready() override { return false; }
    void do_Update() override;
    void update_Depend_On_Action();
    void on_Button_Convert(wxCommandEvent& event);
    void do_Update_Processing(const std::string& message, const std::string& mode);
    void do_Update_Progress(const topic::Convert_Progress& progress);
    void on_Convert_Ended(const topic::Convert_Thread_Is_Done& results);
    /// Asks the running worker to stop after the closing it is writing; once
    /// its set is committed, a second request stops the checks after it.
    void request_Cancel();
    /// Asks the worker to stop after the step it is in, checks included.
    void request_Stop();
    /// Closes the main window once the run has ended.
    void quit_When_Ended() { quit_when_ended_ = true; }
    [[nodiscard]] wxWindow* first_Field() const override { return convert_button; }

    wxStaticBox* box;
    wxRichTextCtrl* view;
    JP_Progress_Panel* progress;
    wxButton* open_folder_button;
    wxButton* open_log_button;
    wxButton* open_report_button;
    wxButton* convert_button;
    wxCheckBox* tse_checkbox;
    wxCheckBox* zip_checkbox;
    wxButton* tse_export_button;
    wxStaticText* tse_export_label;
    bool thread_running = false;
    /// The engine the next run calls; tests wrap it to hold a run at a closing.
    Convert_Engine engine = real_convert_engine();

private:
    void set_Results(const topic::Convert_Thread_Is_Done& results);
    void on_Button_Add_Tse_Export(wxCommandEvent&);
    void show_Tse_Exports();

    std::unique_ptr<JP_Convert> worker_;
    /// The run has shown an error: no later line of it is green.
    bool run_failed_ = false;
    std::vector<std::filesystem::path> files_;
    topic::Convert_Thread_Is_Done results_;
    bool quit_when_ended_ = false;
    std::vector<Subscription> subscriptions_;
};

}  // namespace kfk::wizard
