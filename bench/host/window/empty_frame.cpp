// The peer of the run-time's start: an empty toolkit frame whose client area paints the figure
// background, so that its first completed paint is detected the same way as the demo's.
#include <wx/wx.h>

namespace {

class BackgroundPanel : public wxWindow {
public:
    explicit BackgroundPanel(wxWindow* parent) : wxWindow(parent, wxID_ANY) {
        Bind(wxEVT_PAINT, &BackgroundPanel::paint, this);
    }

private:
    void paint(wxPaintEvent&) {
        wxPaintDC dc(this);
        dc.SetBackground(wxBrush(wxColour(0xE5, 0xE5, 0xE5)));
        dc.Clear();
    }
};

class EmptyFrameApp : public wxApp {
public:
    bool OnInit() override {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "Empty frame", wxDefaultPosition,
                                  wxSize(640, 480));
        new BackgroundPanel(frame);
        frame->Show();
        return true;
    }
};

}  // namespace

wxIMPLEMENT_APP(EmptyFrameApp);
