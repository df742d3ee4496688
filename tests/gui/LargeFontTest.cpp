// SPDX-License-Identifier: MIT
// The window and its dialogs with a 16-point font: every button shows its
// whole label, every address field a whole address, every list heading its
// whole title; and the window's size and place outlive the program.
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/config.h>
#include <wx/display.h>
#include <wx/textctrl.h>

#include "MainFrameFixture.h"
#include "PellionGtk.h"
#include "Pellion_Cloning.h"
#include "Pellion_Password.h"

namespace {

// Buttons and fields anywhere below a window.
void CollectControls(wxWindow* window, std::vector<wxButton*>* buttons, std::vector<wxTextCtrl*>* fields) {
    for (wxWindow* child : window->GetChildren()) {
        if (auto* button = dynamic_cast<wxButton*>(child)) buttons->push_back(button);
        if (auto* field = dynamic_cast<wxTextCtrl*>(child)) fields->push_back(field);
        CollectControls(child, buttons, fields);
    }
}

void ExpectNothingCut(wxWindow* top) {
    SCOPED_TRACE(top->GetLabel().ToStdString());
    top->Layout();
    std::vector<wxButton*> buttons;
    std::vector<wxTextCtrl*> fields;
    CollectControls(top, &buttons, &fields);
    ASSERT_FALSE(buttons.empty());
    for (wxButton* button : buttons) {
        const wxSize best = button->GetBestSize(), size = button->GetSize();
        EXPECT_LE(best.x, size.x) << "\"" << button->GetLabel().ToStdString() << "\" is cut";
        EXPECT_LE(best.y, size.y) << "\"" << button->GetLabel().ToStdString() << "\" is cut";
    }
    for (wxTextCtrl* field : fields) {
        const wxSize text = Pellion_TextExtent(field, wxT("255.255.255.255"));
        const bool address = field->GetId() >= ID_ADDRESS_TEXT_FIRST && field->GetId() <= ID_ADDRESS_TEXT_LAST;
        if (address) {
            EXPECT_GT(field->GetSize().x, text.x) << "field " << field->GetId() << " cannot show an address";
        }
        EXPECT_GT(field->GetSize().y, text.y) << "field " << field->GetId() << " cuts its line";
    }
}

class LargeFontTest : public MainFrameTest {
protected:
    void SetUp() override {
        gchar* font = nullptr;
        g_object_get(gtk_settings_get_default(), "gtk-font-name", &font, nullptr);
        defaultFont_ = font ? font : "";
        g_free(font);
        g_object_set(gtk_settings_get_default(), "gtk-font-name", "Sans 16", nullptr);
        Flush();
        MainFrameTest::SetUp();
    }

    void TearDown() override {
        MainFrameTest::TearDown();
        g_object_set(gtk_settings_get_default(), "gtk-font-name", defaultFont_.c_str(), nullptr);
        Flush();
    }

    std::string defaultFont_;
};

TEST_F(LargeFontTest, NoLabelAddressOrHeadingIsCut) {
    ASSERT_EQ(16, Control<wxWindow>(ID_BUTTON_APPLY)->GetFont().GetPointSize());
    ExpectNothingCut(frame_);
    // Its longer label too.
    Control<wxButton>(ID_BUTTON_LOGIN)->SetLabel(wxT("Resolve"));
    ExpectNothingCut(frame_);

    PellionPassword password(frame_, true);
    ExpectNothingCut(&password);
    PellionCloning cloning(frame_);
    ExpectNothingCut(&cloning);

    // Three systems show whole in the list as the window opens.
    Scan(
        {GoodSystem(1, "Alpha", 1), GoodSystem(2, "Bravo", 2), GoodSystem(3, "Charlie", 3), GoodSystem(4, "Delta", 4)});
    Flush();
    GtkTreeView* view = GTK_TREE_VIEW(List()->GtkGetTreeView());
    GdkRectangle visible{}, third{};
    // GTK measures the rows when it draws them.
    WaitFor("the rows to be measured", [&] {
        GtkTreePath* path = gtk_tree_path_new_from_indices(2, -1);
        gtk_tree_view_get_background_area(view, path, nullptr, &third);
        gtk_tree_path_free(path);
        return third.y > 0;
    });
    gtk_tree_view_get_visible_rect(view, &visible);
    int bottom = 0;
    gtk_tree_view_convert_bin_window_to_tree_coords(view, 0, third.y + third.height, nullptr, &bottom);
    EXPECT_LE(bottom, visible.y + visible.height) << "the third row is cut off";

    for (unsigned c = 1; c < List()->GetColumnCount(); ++c) {
        wxDataViewColumn* column = List()->GetColumn(c);
        EXPECT_GT(column->GetWidth(), Pellion_HeaderTitleWidth(column)) << column->GetTitle().ToStdString();
    }
}

// The toolkit's persistence, in the configuration the help window uses.
TEST_F(MainFrameTest, ASecondStartOpensAtTheSizeAndPlaceTheFirstWasLeft) {
    const wxSize first = frame_->GetSize();
    const wxSize wanted = first + wxSize(120, 90);
    const wxPoint place(40, 30);
    frame_->SetSize(wxRect(place, wanted));
    Flush();
    ASSERT_EQ(wanted, frame_->GetSize());
    delete frame_;
    frame_ = nullptr;
    Flush();

    frame_ = new PellionMainFrame(wxT("Quilex Pellion"));
    ASSERT_TRUE(WaitFor("the first scan", [&] { return Probe::Idle(frame_); }));
    EXPECT_EQ(wanted, frame_->GetSize());
    EXPECT_EQ(place, frame_->GetPosition());
}

// A size saved at a smaller font, or a place on a screen that is gone, is
// mended rather than restored as it was.
TEST_F(LargeFontTest, ASavedSizeTooSmallOrAPlaceOffTheScreenIsMended) {
    const wxSize fitting = frame_->GetSizer()->ComputeFittingClientSize(frame_);
    delete frame_;
    frame_ = nullptr;
    Flush();
    wxConfigBase* config = wxConfigBase::Get();
    const wxString group = wxT("/Persistent_Options/Window/frame/");
    config->Write(group + wxT("x"), 5000);
    config->Write(group + wxT("y"), 5000);
    // The window's size at the default font.
    config->Write(group + wxT("w"), 590);
    config->Write(group + wxT("h"), 672);

    frame_ = new PellionMainFrame(wxT("Quilex Pellion"));
    ASSERT_TRUE(WaitFor("the first scan", [&] { return Probe::Idle(frame_); }));
    EXPECT_GE(frame_->GetClientSize().x, fitting.x);
    EXPECT_GE(frame_->GetClientSize().y, fitting.y);
    EXPECT_NE(wxNOT_FOUND, wxDisplay::GetFromWindow(frame_)) << "the window is off every screen";
}

}  // namespace
