#include "platform/ui/qt/controls.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/ui/qt/application.h"

namespace platform {
namespace {

constexpr double kDesignDpi = 96.0;

QString FromBytes(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string ToBytes(const QString& text) { return text.toUtf8().toStdString(); }

int Scaled(int design, double scale) { return static_cast<int>(std::lround(design * scale)); }

// How much larger than designed the controls must be for the captions in them to show whole.
double RoomForCaptions(std::initializer_list<TForm::Placement> controls) {
  double scale = 1.0;
  for (const TForm::Placement& placement : controls) {
    QWidget& widget = placement.control.Widget();
    if (!qobject_cast<QPushButton*>(&widget) && !qobject_cast<QLabel*>(&widget)) continue;
    const QSize needed = widget.sizeHint();
    scale = std::max({scale, double(needed.width()) / placement.design.bounds.width,
                      double(needed.height()) / placement.design.bounds.height});
  }
  return scale;
}

}  // namespace

TButton::TButton(QWidget* parent) : QPushButton(parent) {
  // Outside a dialog Qt's buttons ignore Enter; a focused button that Enter presses is what users of
  // this window know. No button is the form's default: Enter elsewhere presses nothing.
  setAutoDefault(true);
  setDefault(false);
  connect(this, &QPushButton::clicked, this, [this] {
    if (!on_click_) return;
    try {
      on_click_(this);
    } catch (const std::exception& failure) {
      Application().HandleException(failure);
    }
  });
}

void TButton::SetText(const std::string& text) { setText(FromBytes(text)); }

TLabel::TLabel(QWidget* parent) : QLabel(parent) { setAlignment(Qt::AlignLeft | Qt::AlignTop); }

void TControl::SetAccessibleName(const std::string& name) { Widget().setAccessibleName(FromBytes(name)); }

void TLabel::SetText(const std::string& text) {
  if (carrier_ != nullptr) carrier_->setAccessibleDescription({});
  carrier_ = nullptr;
  setText(FromBytes(text));
}

void TLabel::Announce() {
  // Screen readers leave alone the text of a label that has no focus, and Qt 6.4 has no announcement
  // of its own. Orca speaks the description of the control that has the focus when it changes, and
  // with the control when the focus comes to it.
  QWidget* focus = window()->focusWidget();
  if (focus == nullptr) return;
  if (carrier_ != nullptr && carrier_ != focus) carrier_->setAccessibleDescription({});
  carrier_ = focus;
  focus->setAccessibleDescription(text());
}

std::string TLabel::Caption() const { return ToBytes(text()); }

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {}

void TEdit::SetText(const std::string& text) { setText(FromBytes(text)); }

std::string TEdit::Text() const { return ToBytes(text()); }

TMemo::TMemo(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::NoFocus); }

void TMemo::SetText(const std::string& text) { Lines.SetText(text); }

TForm::TForm() = default;

void TForm::SetCaption(const std::string& caption) { setWindowTitle(FromBytes(caption)); }

void TForm::Arrange(const FormDesign& design, std::initializer_list<Placement> controls) {
  SetCaption(design.caption);
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSizeF(design.font_points);
  setFont(font);

  std::vector<const Placement*> tab_stops;
  for (const Placement& placement : controls) {
    placement.control.SetText(placement.design.text);
    placement.control.Widget().setVisible(placement.design.visible);
    if (placement.design.tab_order == kNoTabStop) {
      placement.control.Widget().setFocusPolicy(Qt::NoFocus);
    } else {
      tab_stops.push_back(&placement);
    }
  }
  std::sort(tab_stops.begin(), tab_stops.end(),
            [](const Placement* a, const Placement* b) { return a->design.tab_order < b->design.tab_order; });
  for (std::size_t i = 1; i < tab_stops.size(); ++i) {
    setTabOrder(&tab_stops[i - 1]->control.Widget(), &tab_stops[i]->control.Widget());
  }

  const double dpi = screen() != nullptr ? screen()->logicalDotsPerInchY() : kDesignDpi;
  const double scale = std::max(dpi / kDesignDpi, RoomForCaptions(controls));
  for (const Placement& placement : controls) {
    const Bounds& b = placement.design.bounds;
    placement.control.Widget().setGeometry(Scaled(b.left, scale), Scaled(b.top, scale), Scaled(b.width, scale),
                                           Scaled(b.height, scale));
  }
  move(Scaled(design.window.left, dpi / kDesignDpi), Scaled(design.window.top, dpi / kDesignDpi));
  resize(Scaled(design.client_width, scale), Scaled(design.client_height, scale));
}

void TForm::closeEvent(QCloseEvent* event) {
  event->accept();
  if (Application().MainForm() == this) Application().Terminate();
}

}  // namespace platform
