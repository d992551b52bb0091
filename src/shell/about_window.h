#pragma once
// The about window: the about page, the donors page filled from the maker's "donate.txt" on a
// worker thread, and a button that opens the publication page named in "varnelweb.txt".
#include <memory>
#include <optional>

#include "kit/kit.h"
#include "runtime/guarded.h"
#include "runtime/text.h"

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

  // The texts read from the maker's server when the window was created: "varnelweb.txt" on the UI
  // thread, "donate.txt" by the donors' worker (which holds the window).
  Text publishPageUrl;
  Guarded<Text> donorFileText;
};

void OnAboutWindowCreated(AboutWindow& window);
void OnAboutPublishPageClick(AboutWindow& window);
void OnAboutDonorPageToggle(AboutWindow& window);
void OnAboutCloseClick(AboutWindow& window);
void LoadDonorListThread(const std::shared_ptr<AboutWindow>& window);
void LoadDonorList(AboutWindow& window);

// The donors page's lines for a "donate.txt" text, in file order, each ended by "\r\n".
// Records holding nothing but blanks and line breaks are left out; missing fields show empty.
TextArray DonorLines(const Text& donorFileText);
// The address to open for the publication-page text: line breaks and blanks trimmed, and only an
// http or https URL; nullopt opens nothing.
std::optional<Text> PublishPageTarget(const Text& publishPageText);

}  // namespace tsly
