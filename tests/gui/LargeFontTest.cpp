// SPDX-License-Identifier: MIT
// The window and its dialogs with a 16-point font: every button shows its
// whole label, every address field a whole address, every list heading its
// whole title; and the window's size and place outlive the program.
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include <wx/button.h>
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

}  // namespace
