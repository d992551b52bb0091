#pragma once
// The about window: the about page, the donors page filled from the maker's "donate.txt", and a
// button that opens the publication page named in "varnelweb.txt". The window shows at once; both
// files are read on workers and fill it in as they arrive.
#include <memory>
#include <optional>

#include "kit/kit.h"
#include "runtime/text.h"
#include "shell/maker_server.h"

namespace tsly {

class AboutWindow : public KitWindow {
 public:
  AboutWindow();
  void Build() override;

  ButtonEx titleBarBackground;
  LabelEx titleLabel;
  ButtonEx background;
  SelectthefolderEx aboutTabs;
  LabelEx aboutTextLabel;
  PictureEx aboutPicture1;
  PictureEx aboutPicture2;
  EditboxEx donorListBox;
  ButtonEx donorPageButton;
  ButtonEx publishPageButton;
  ButtonEx bugReportButton;
  ButtonEx aboutCloseButton;

  // The texts of "varnelweb.txt" and "donate.txt" as read for this window, set on the UI thread
  // when each has arrived; they stay once the window has closed.
  Text publishPageUrl;
  Text donorFileText;
};

void OnAboutWindowCreated(AboutWindow& window);
void OnAboutPublishPageClick(AboutWindow& window);
void OnAboutDonorPageToggle(AboutWindow& window);
void OnAboutCloseClick(AboutWindow& window);
// Worker routines: each reads its file and hands it to the window on the UI thread. They hold the
// window only weakly, so a window closed meanwhile is neither kept nor written to.
void LoadDonorListThread(const std::weak_ptr<AboutWindow>& window);
void LoadPublishPageThread(const std::weak_ptr<AboutWindow>& window);
// UI thread: what a read gave, into the window's donors page and publication-page button.
void LoadDonorList(AboutWindow& window, const MakerFile& file);
void LoadPublishPage(AboutWindow& window, const MakerFile& file);

// The donors page's lines for a "donate.txt" text, in file order, each ended by "\r\n".
// Records holding nothing but blanks and line breaks are left out; missing fields show empty.
TextArray DonorLines(const Text& donorFileText);
// The address to open for the publication-page text: line breaks and blanks trimmed, and only an
// http or https URL; nullopt opens nothing.
std::optional<Text> PublishPageTarget(const Text& publishPageText);

}  // namespace tsly
