// The least a web window can be: a frame of the launcher window's size around a wxWebView that
// shows a minimal page; once the page has loaded it asks for the address given, which tells
// bench/web_start.sh that it is drawn. Usage: bare_webview_tool <address>
#include <wx/wx.h>
#include <wx/webview.h>

namespace {

class BareApp : public wxApp {
 public:
  bool OnInit() override {
    if (argc != 2) {
      wxPuts("usage: bare_webview_tool <address>");
      return false;
    }
    const wxString address = argv[1];
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bare web view", wxDefaultPosition, wxSize(1180, 780));
    wxWebView* view = wxWebView::New(frame, wxID_ANY, wxWebViewDefaultURLStr, wxDefaultPosition,
                                     frame->GetClientSize(), wxWebViewBackendDefault);
    if (!view) return false;
    view->SetPage("<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title></head>"
                  "<body><p>bare web view</p><script>"
                  "window.addEventListener('load', function () { fetch('" +
                      address + "', { mode: 'no-cors' }); });"
                  "</script></body></html>",
                  "about:blank");
    frame->Show();
    return true;
  }
};

}  // namespace

wxIMPLEMENT_APP(BareApp);
