// The form and its controls over Qt Widgets: each is the Qt widget itself, so that Qt's own
// behaviour, its accessibility among it, comes with it. Their texts are UTF-8 byte strings.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <string>

#include "platform/text_lines.h"
#include "platform/ui/design.h"

namespace platform {

// The sender of an event: Qt's own object.
using TObject = QObject;

// What a form needs of each of its controls to lay it out from its design.
class TControl {
 public:
  virtual ~TControl() = default;
  virtual QWidget& Widget() = 0;
  virtual void SetText(const std::string& text) = 0;
  // A control disabled while it has the focus hands it to the next one: Qt's own rule.
  void SetEnabled(bool enabled) { Widget().setEnabled(enabled); }
  bool Focused() { return Widget().hasFocus(); }
  void SetFocus() { Widget().setFocus(Qt::OtherFocusReason); }
  // What a screen reader calls a control that shows no caption of its own, such as a text field.
  void SetAccessibleName(const std::string& name);
};

class TButton : public QPushButton, public TControl {
 public:
  using Handler = std::function<void(TObject* sender)>;

  explicit TButton(QWidget* parent);
  QWidget& Widget() override { return *this; }
  void SetText(const std::string& text) override;
  // Runs on a click, a Space or an Enter while the button has the focus. A failure that the handler
  // lets go is shown by the application, and the program goes on.
  void SetOnClick(Handler handler) { on_click_ = std::move(handler); }

 private:
  Handler on_click_;
};

class TLabel : public QLabel, public TControl {
 public:
  explicit TLabel(QWidget* parent);
  QWidget& Widget() override { return *this; }
  void SetText(const std::string& text) override;
  std::string Caption() const;
  // Has screen readers speak the label's text now, though the user is elsewhere: a status that the
  // user awaits. Until the text next changes, the control that has the focus carries it as its
  // description.
  void Announce();

 private:
  QPointer<QWidget> carrier_;  // the control that carries the text announced last
};

class TEdit : public QLineEdit, public TControl {
 public:
  explicit TEdit(QWidget* parent);
  QWidget& Widget() override { return *this; }
  void SetText(const std::string& text) override;
  std::string Text() const;
};

// A multi-line text field whose lines are bytes. It is never shown in this program, so it draws
// nothing and holds only its lines.
class TMemo : public QWidget, public TControl {
 public:
  explicit TMemo(QWidget* parent);
  QWidget& Widget() override { return *this; }
  void SetText(const std::string& text) override;

  TStrings Lines;
};

class TForm : public QWidget {
 public:
  TForm();
  void SetCaption(const std::string& caption);

  struct Placement {
    TControl& control;
    const ControlDesign& design;
  };
  // Lays the form and its controls out from their design. Sizes follow the screen's pixels per inch,
  // and grow further, all together, where the system's font needs more room than the design's did,
  // so that no caption is cut off.
  // The focus goes, as the window first becomes active, to the first control in tab order that is
  // visible, enabled and a tab stop: Qt's own rule.
  void Arrange(const FormDesign& design, std::initializer_list<Placement> controls);

 protected:
  void closeEvent(QCloseEvent* event) override;
};

}  // namespace platform
