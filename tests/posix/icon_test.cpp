// The window's icon and the desktop file name by which a desktop finds its launcher, as the
// application sets them up for every window it shows.
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/application.h"
#include "shell/U_morvix.h"

namespace {

// The drawing's blue as Windows shows it (blue, green, red 200, 110, 20), and where it has none.
constexpr QRgb kBlue = qRgba(20, 110, 200, 255);

TEST(WindowIcon, IsTheDrawingAtEverySizeADesktopShows) {
  const QIcon icon = QApplication::windowIcon();
  ASSERT_FALSE(icon.isNull());
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
    const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(size, size)) << size;
    // The arrow's shaft, down the right, and its head, at the left; the top left corner is clear.
    const double s = size / 16.0;
    EXPECT_EQ(image.pixel(int(12 * s), int(4 * s)), kBlue) << size;
    EXPECT_EQ(image.pixel(int(3 * s), int(10 * s)), kBlue) << size;
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size;
  }
}

TEST(WindowIcon, IsTheMainWindowsOnTheScreen) {
  Tf_morvix form;
  form.show();
  ASSERT_NE(form.windowHandle(), nullptr);
  EXPECT_FALSE(form.windowHandle()->icon().isNull());
  EXPECT_EQ(form.windowHandle()->icon().cacheKey(), QApplication::windowIcon().cacheKey());
}

TEST(DesktopFileName, IsTheLaunchersShippedWithTheDownload) {
  EXPECT_EQ(QGuiApplication::desktopFileName(), "tavrolin");
}

}  // namespace

int main(int argc, char** argv) {
  // Without a display, and without a platform named, Qt would abort: these tests need no screen.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  platform::TApplication application(argc, argv);
  application.Initialize();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
