// The least a web window can be: a frame of the launcher window's size around a wxWebView that
// shows a minimal page, or the page of the file given; once the page has loaded it asks for the
// address given, which tells bench/web_start.sh that it is drawn.
// Usage: bare_webview_tool <address> [page file]
#include <wx/wx.h>
#include <wx/ffile.h>
#include <wx/webview.h>

namespace {

class BareApp : public wxApp {
 public:
  bool OnInit() override {
    if (argc != 2 && argc != 3) {
      wxPuts("usage: bare_webview_tool <address> [page file]");
      return false;
    }
    wxString page = "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title></head>"
                    "<body><p>bare web view</p></body></html>";
    if (argc == 3) {
      wxFFile file(argv[2], "rb");
      if (!file.IsOpened() || !file.ReadAll(&page, wxConvUTF8)) return false;
    }
    // After the document's end the parser still takes the script into the body.
    page += "<script>window.addEventListener('load', function () { fetch('" + argv[1] +
            "', { mode: 'no-cors' }); });</script>";
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bare web view", wxDefaultPosition, wxSize(1180, 780));
    wxWebView* view = wxWebView::New(frame, wxID_ANY, wxWebViewDefaultURLStr, wxDefaultPosition,
                                     frame->GetClientSize(), wxWebViewBackendDefault);
    if (!view) return false;
    view->SetPage(page, "about:blank");
    frame->Show();
    return true;
  }
};

}  // namespace

wxIMPLEMENT_APP(BareApp);
