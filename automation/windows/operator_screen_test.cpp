// The library's calibration and save/load windows as a person at a real
// screen meets them: no message handler, no scripted dialogs, the library's
// own QApplication on an X server (on the GUI thread the library makes for
// it). A scripted person waits for each modal dialog to come up, looks at it
// and answers it with mouse and keyboard.
//
// Run under an X server of 1024 x 768 (ctest wraps it in xvfb-run). With
// QV_SCREEN_SHOTS set to a folder, the person also saves a picture of the
// screen at each dialog it names.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCompleter>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QThread>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <cmath>
#include <deque>
#include <filesystem>
#include <optional>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "automation/library_test_support.h"
#include "automation/windows/calibration_window.h"
#include "automation/windows/save_load_window.h"
#include "automation/windows/window_host.h"
#include "calibration/iso_method.h"
#include "platform/data_folder.h"

namespace qv::lib {
namespace {

using testing::AssignPort;
using testing::ScopedEnv;

// Runs `f` on the application's thread and waits for it: the library made
// the application on a GUI thread of its own, where the person acts.
void OnGuiThread(const std::function<void()>& f) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app->thread() == QThread::currentThread()) return f();
  QMetaObject::invokeMethod(app, f, Qt::BlockingQueuedConnection);
}

// Works through its steps one at a time on the application's thread. Each
// step waits until the dialog it expects is the active modal one and shown
// on the screen, then acts on it. A timer runs the steps, so they also run
// while the library sits in a modal dialog; the actions are queued, so a
// dialog an action opens does not stop the next step from running.
class Person : public QObject {
 public:
  using Find = std::function<QWidget*()>;
  using Act = std::function<void(QWidget&)>;

  Person() {
    moveToThread(QCoreApplication::instance()->thread());
    connect(&tick_, &QTimer::timeout, this, [this] { Tick(); });
    OnGuiThread([this] { tick_.start(10); });
  }
  ~Person() override {
    OnGuiThread([this] { tick_.stop(); });
  }

  // `shot`: the name of the screen picture taken just before acting.
  void When(std::string what, Find find, Act act, std::string shot = {}) {
    std::lock_guard<std::mutex> hold(lock_);
    steps_.push_back({std::move(what), std::move(find), std::move(act), std::move(shot)});
  }
  bool Done() {
    std::lock_guard<std::mutex> hold(lock_);
    return steps_.empty() && !gaveUp_;
  }

 private:
  struct Step {
    std::string what;
    Find find;
    Act act;
    std::string shot;
  };

  void Tick() {
    std::lock_guard<std::mutex> hold(lock_);
    QWidget* modal = QApplication::activeModalWidget();
    if (gaveUp_) {
      // Closes whatever is still open so the library's call returns.
      if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
      return;
    }
    if (steps_.empty() || busy_) return;
    Step& step = steps_.front();
    if (!deadline_) deadline_ = QDeadlineTimer(20000);
    QWidget* w = step.find();
    if (!w || !w->isVisible() || !w->windowHandle() || !w->windowHandle()->isExposed()) {
      if (deadline_->hasExpired()) {
        ADD_FAILURE() << "waited in vain for " << step.what << "; the active modal window is "
                      << (modal ? modal->windowTitle().toStdString() + " (" + modal->metaObject()->className() + ")"
                                : std::string("none"));
        gaveUp_ = true;
      }
      return;
    }
    Step now = std::move(step);
    steps_.pop_front();
    deadline_.reset();
    busy_ = true;
    QMetaObject::invokeMethod(
        this,
        [this, now, w = QPointer<QWidget>(w)] {
          {
            std::lock_guard<std::mutex> hold(lock_);
            busy_ = false;
          }
          if (!w) return;
          const QRect screen = w->screen()->geometry();
          EXPECT_TRUE(screen.contains(w->frameGeometry())) << now.what << " lies partly off the screen";
          if (!now.shot.empty()) Shoot(*w, now.shot);
          now.act(*w);
        },
        Qt::QueuedConnection);
  }

  static void Shoot(QWidget& w, const std::string& name) {
    const QByteArray folder = qgetenv("QV_SCREEN_SHOTS");
    if (folder.isEmpty()) return;
    w.repaint();
    const QPixmap screen = w.screen()->grabWindow(0);
    EXPECT_TRUE(screen.save(QString::fromLocal8Bit(folder) + "/" + QString::fromStdString(name) + ".png")) << name;
  }

  QTimer tick_{this};
  std::mutex lock_;
  std::deque<Step> steps_;
  std::optional<QDeadlineTimer> deadline_;
  bool busy_ = false;
  bool gaveUp_ = false;
};

// --- what the person looks for ---------------------------------------------

template <class W>
Person::Find ModalWindow(std::function<bool(W&)> ready = {}) {
  return [ready]() -> QWidget* {
    auto* w = dynamic_cast<W*>(QApplication::activeModalWidget());
    return w && (!ready || ready(*w)) ? w : nullptr;
  };
}

Person::Find MessageBox(std::string title, std::string text) {
  return [title, text]() -> QWidget* {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || box->windowTitle().toStdString() != title) return nullptr;
    return box->text().toStdString().rfind(text, 0) == 0 ? box : nullptr;
  };
}

Person::Find FileDialog(std::string title, QFileDialog::AcceptMode mode) {
  return [title, mode]() -> QWidget* {
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    return d && d->acceptMode() == mode && d->windowTitle().toStdString() == title ? d : nullptr;
  };
}

// --- what the person does ----------------------------------------------------

void Click(QAbstractButton* button) {
  ASSERT_TRUE(button && button->isEnabled());
  QTest::mouseClick(button, Qt::LeftButton);
}

// An option is picked with the space bar: its label may not fill its width.
void Pick(QRadioButton* option) { QTest::keyClick(option, Qt::Key_Space); }

void Type(QLineEdit* box, const std::string& text) {
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(box, QString::fromStdString(text));
}

void Answer(QWidget& w, QMessageBox::StandardButton which) { Click(static_cast<QMessageBox&>(w).button(which)); }

// Types the file's name into the dialog and presses its accept button. The
// name box completes from the folder as the dialog reads it, on a thread of
// its own: whether its list is up when the person is done typing depends on
// the machine's load, and an Enter then only closes the list. The button
// accepts the name in the box either way.
void ChooseFile(QWidget& w, const std::string& path) {
  auto* name = w.findChild<QLineEdit*>("fileNameEdit");
  auto* buttons = w.findChild<QDialogButtonBox*>();
  ASSERT_NE(name, nullptr);
  ASSERT_NE(buttons, nullptr);
  Type(name, path);
  if (QCompleter* c = name->completer(); c && c->popup()->isVisible()) c->popup()->hide();
  const auto mode = static_cast<QFileDialog&>(w).acceptMode();
  Click(buttons->button(mode == QFileDialog::AcceptSave ? QDialogButtonBox::Save : QDialogButtonBox::Open));
}

void CancelFile(QWidget& w) {
  auto* buttons = w.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  Click(buttons->button(QDialogButtonBox::Cancel));
}

class OperatorScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    testing::IsolatePorts();
    AssignPort(3, emu.start());
    ResetThreadContext();
    q = std::make_unique<Quorlink_02>();
    ASSERT_TRUE(WindowsShown()) << "needs a display";
    // The dialogs a person meets are the same on every desktop.
    OnGuiThread([] { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs); });
    const auto onCom3 = [](int found) { return found == 3; };
    ASSERT_EQ(testing::SearchUntilReached([&] { return q->FND(); }, onCom3, emu), 3);
    ASSERT_EQ(q->SetFreqPlan("10", "9.9", "101", "0"), "OK");
  }
  std::string File(const char* name) const { return root.filePath(name).toStdString(); }

  QTemporaryDir root;
  ScopedEnv rootEnv{"QUORVIEW_ROOT", root.path().toLocal8Bit().constData()};
  ScopedEnv attended{"QUORVIEW_UNATTENDED", ""};
  emu::Emulator emu;
  std::unique_ptr<Quorlink_02> q;
};

// An S11 calibration made at the calibration window: each standard is
// measured only once its prompt has been answered (the standard is connected
// meanwhile), and a new plan answered Yes to "Keep existing Cal" keeps the
// calibration, which then measures a known reflection.
TEST_F(OperatorScreenTest, CalibrationWindowWaitsForThePersonAtEachPrompt) {
  Person person;
  Calibration* window = nullptr;
  person.When("the calibration window", ModalWindow<Calibration>(), [&](QWidget& w) {
    window = &static_cast<Calibration&>(w);
    Pick(window->Option3);
  }, "calibration-window");
  struct Standard {
    std::string title, prompt;
    emu::OnePort device;
    CommandButton* Calibration::*button;
    std::string caption;
  };
  const Standard standards[] = {
      {"Open Cal", "Open Circuit on Port 1", emu::devices::open(), &Calibration::O_Cal, "Open"},
      {"Short Cal", "Short Circuit on Port 1", emu::devices::shortCircuit(), &Calibration::S_Cal, "Short"},
      {"Load Cal", "Matched Load on Port 1", emu::devices::load(), &Calibration::M_Cal, "Load"}};
  // Each standard is pressed once the one before it shows as measured.
  std::function<bool(Calibration&)> ready = [](Calibration& w) { return w.Option3->isChecked(); };
  for (const Standard& s : standards) {
    person.When("the " + s.caption + " button", ModalWindow<Calibration>(ready),
                [s](QWidget& w) { Click(static_cast<Calibration&>(w).*s.button); });
    person.When("the prompt to connect the " + s.caption, MessageBox(s.title, s.prompt),
                [&, s](QWidget& box) {
                  EXPECT_EQ((window->*s.button)->text().toStdString(), s.caption) << "measured before the OK";
                  emu.setPort(1, s.device);
                  Answer(box, QMessageBox::Ok);
                },
                s.caption == "Open" ? "standard-prompt" : "");
    ready = [s](Calibration& w) { return (w.*s.button)->text().toStdString() == s.caption + " *"; };
  }
  person.When("the load measured", ModalWindow<Calibration>(ready),
              [](QWidget& w) { Click(static_cast<Calibration&>(w).App_Cal); });
  person.When("the calibration applied", ModalWindow<Calibration>([this](Calibration&) {
                return q->context().state->shared.cal.CalS11On != 0;
              }),
              [](QWidget& w) {
                auto& c = static_cast<Calibration&>(w);
                Type(c.Text1, "20");
                Type(c.Text2, "500");
                Click(c.Command1);
              });
  person.When("the question whether to keep the calibration",
              MessageBox("Test Signals", "Keep existing Cal (interpolate new points)?"),
              [](QWidget& box) { Answer(box, QMessageBox::Yes); }, "keep-calibration");
  person.When("the new plan loaded", ModalWindow<Calibration>([this](Calibration&) {
                return q->context().state->shared.run.SweepLoaded != 0;
              }),
              [](QWidget& w) { Click(static_cast<Calibration&>(w).Cls_Cal); }, "calibration-window-after");

  EXPECT_EQ(q->SelectCal("?"), "OK");
  EXPECT_TRUE(person.Done());
  EXPECT_EQ(q->GetInfo("CALTYPE"), "S11");
  EXPECT_EQ(q->GetInfo("INTERPOL"), "Yes");
  EXPECT_EQ(q->GetInfo("FREQPLAN"), "20000000,500000000,4800000,101,0");

  emu.setPort(1, emu::devices::reflection({0.5, 0.0}));
  ASSERT_EQ(q->Measure("S11"), "OK");
  for (int point : {1, 50, 101}) {
    const std::string reply = q->GetData("S11", "LOGMAG", std::to_string(point));
    EXPECT_NEAR(std::stod(reply.substr(reply.find(',') + 1)), 20 * std::log10(0.5), 0.05) << point << ": " << reply;
  }
}

// A member's prompt waits for the person as the window's does: the
// standard is measured only after the OK.
TEST_F(OperatorScreenTest, MeasCalWaitsForThePersonAtThePrompt) {
  Person person;
  emu.clearTranscript();
  person.When("the prompt to connect the open", MessageBox("Open Cal", "Open Circuit on Port 1"), [&](QWidget& box) {
    // The instrument is made ready, but no receiver mode is set and no sweep runs yet.
    const std::string sent = emu.transcriptText();
    for (const char* mode : {"YF", "YE", "YP", "YG"}) EXPECT_EQ(sent.find(mode), std::string::npos) << sent;
    emu.setPort(1, emu::devices::open());
    Answer(box, QMessageBox::Ok);
  });
  EXPECT_EQ(q->MeasCal("S11", "OPEN"), "OK");
  EXPECT_TRUE(person.Done());
  EXPECT_NE(emu.transcriptText().find("YF"), std::string::npos) << emu.transcriptText();
}

// Two client threads of one process, no handler, the application made by the
// library: each thread's prompt comes up as a window (stacked or one after
// the other), and each MeasCal measures only after its own window's OK.
TEST_F(OperatorScreenTest, TwoClientThreadsEachWaitForTheirOwnPrompt) {
  EXPECT_NE(QCoreApplication::instance()->thread(), QThread::currentThread())
      << "the library made the application, on a GUI thread of its own";
  emu::Emulator otherEmu;
  AssignPort(4, otherEmu.start());
  struct Client {
    std::string standard, title, prompt;
    emu::OnePort device;
    emu::Emulator& instrument;
    std::atomic<bool> returned{false};
    std::string reply;
  };
  Client clients[2] = {{"OPEN", "Open Cal", "Open Circuit on Port 1", emu::devices::open(), emu, {}, {}},
                       {"SHORT", "Short Cal", "Short Circuit on Port 1", emu::devices::shortCircuit(), otherEmu, {}, {}}};
  emu.clearTranscript();

  Person person;
  const auto eitherPrompt = [&]() -> QWidget* {
    for (Client& c : clients)
      if (QWidget* box = MessageBox(c.title, c.prompt)()) return box;
    return nullptr;
  };
  const auto answer = [&](QWidget& box) {
    Client& c = box.windowTitle().toStdString() == clients[0].title ? clients[0] : clients[1];
    EXPECT_FALSE(c.returned) << c.standard << " answered before the OK";
    const std::string sent = c.instrument.transcriptText();
    for (const char* mode : {"YF", "YE", "YP", "YG"}) EXPECT_EQ(sent.find(mode), std::string::npos) << c.standard << ": " << sent;
    c.instrument.setPort(1, c.device);
    Answer(box, QMessageBox::Ok);
  };
  person.When("a client's prompt", eitherPrompt, answer, "two-clients-prompt");
  person.When("the other client's prompt", eitherPrompt, answer);

  // The second client finds the instrument the first one does not hold.
  std::promise<void> connected;
  std::thread second([&] {
    Quorlink_02 other;
    const auto onCom4 = [](int found) { return found == 4; };
    EXPECT_EQ(testing::SearchUntilReached([&] { return other.FND(); }, onCom4, otherEmu), 4);
    EXPECT_EQ(other.SetFreqPlan("10", "9.9", "101", "0"), "OK");
    connected.set_value();
    clients[1].reply = other.MeasCal("S11", clients[1].standard);
    clients[1].returned = true;
  });
  connected.get_future().wait();
  clients[0].reply = q->MeasCal("S11", clients[0].standard);
  clients[0].returned = true;
  second.join();

  EXPECT_TRUE(person.Done());
  for (Client& c : clients) {
    EXPECT_EQ(c.reply, "OK") << c.standard;
    EXPECT_NE(c.instrument.transcriptText().find("YF"), std::string::npos) << c.standard << " was not measured";
  }
}

// The insertable type's Isolation button opens the program's isolation-method
// window, above the calibration window each time it opens.
TEST_F(OperatorScreenTest, IsolationMethodWindowOpensAboveTheCalibrationWindow) {
  Person person;
  person.When("the calibration window", ModalWindow<Calibration>(),
              [](QWidget& w) { Pick(static_cast<Calibration&>(w).Option5); });
  const auto onTop = [](QWidget& w) {
    auto& method = static_cast<IsoMethod&>(w);
    EXPECT_EQ(method.windowTitle().toStdString(), "Isolation Calibration (optional step)");
    EXPECT_EQ(method.Frame1->title().toStdString(), "Select method");
    const std::pair<Frame*, CommandButton*> frames[] = {
        {method.Frame2, method.Command1}, {method.Frame3, method.Command2}, {method.Frame4, method.Command4}};
    for (const auto& [frame, button] : frames) {
      EXPECT_TRUE(frame->isVisible()) << frame->title().toStdString();
      EXPECT_EQ(button->text().toStdString(), "Click to select this method");
    }
    // Where the window lies, the screen shows it and not the window under it.
    const QRect r = method.frameGeometry();
    for (const QPoint& p : {r.center(), r.topLeft() + QPoint(4, 4), r.bottomRight() - QPoint(4, 4)})
      EXPECT_EQ(QGuiApplication::topLevelAt(p), method.windowHandle()) << "at " << p.x() << "," << p.y();
    Click(method.Command4);
  };
  for (int opening = 1; opening <= 3; ++opening) {
    person.When("the Isolation button", ModalWindow<Calibration>([](Calibration& w) { return w.Option5->isChecked(); }),
                [](QWidget& w) { Click(static_cast<Calibration&>(w).Iso_Cal); });
    person.When("the isolation-method window, opening " + std::to_string(opening), ModalWindow<IsoMethod>(), onTop,
                "isolation-method-" + std::to_string(opening));
  }
  person.When("the calibration window after the last choice", ModalWindow<Calibration>(),
              [](QWidget& w) { Click(static_cast<Calibration&>(w).Cls_Cal); });
  q->context().state->shared.cal.IsolationMethod = 2;
  EXPECT_EQ(q->SelectCal("?"), "OK");
  EXPECT_TRUE(person.Done());
  EXPECT_EQ(q->context().state->shared.cal.IsolationMethod, 0) << "the basic method was chosen";
}

// Save and Load go through the file dialogs: the file typed there is
// written, and read back; a cancelled dialog ends quietly with nothing
// written, and the member still answers "OK" once the window is closed.
TEST_F(OperatorScreenTest, SaveLoadWindowGoesThroughTheFileDialogs) {
  const std::string saved = File("kept.cal");
  const std::string cancelled = File("never.cal");
  const auto saveLoad = [](QWidget& w) -> SaveLoad& { return static_cast<SaveLoad&>(w); };
  {
    Person person;
    person.When("the save/load window", ModalWindow<SaveLoad>(),
                [&](QWidget& w) { Click(saveLoad(w).Command2); }, "save-load-window");
    person.When("the save dialog", FileDialog("Save Cal", QFileDialog::AcceptSave),
                [&](QWidget& d) { CancelFile(d); });
    person.When("the window after the cancel", ModalWindow<SaveLoad>(),
                [&](QWidget& w) { Click(saveLoad(w).Command2); });
    person.When("the save dialog again", FileDialog("Save Cal", QFileDialog::AcceptSave),
                [&](QWidget& d) {
                  EXPECT_EQ(static_cast<QFileDialog&>(d).directory().absolutePath().toStdString(),
                            LibraryFolder().string()) << "opens in the library's folder";
                  EXPECT_EQ(d.findChild<QLineEdit*>("fileNameEdit")->text().toStdString(), "") << "offers no name";
                  ChooseFile(d, saved);
                },
                "save-dialog");
    person.When("the window after the save", ModalWindow<SaveLoad>([&](SaveLoad&) {
                  return std::filesystem::exists(saved);
                }),
                [&](QWidget& w) { Click(saveLoad(w).Command3); });
    EXPECT_EQ(q->SaveCal(std::string("?")), "OK");
    EXPECT_TRUE(person.Done());
  }
  std::string mark;
  std::ifstream(saved) >> mark;
  EXPECT_EQ(mark, "RemoteCalFile02");
  EXPECT_FALSE(std::filesystem::exists(cancelled));

  ASSERT_EQ(q->SetFreqPlan("20", "1", "51", "-5"), "OK");
  {
    Person person;
    person.When("the save/load window", ModalWindow<SaveLoad>(), [&](QWidget& w) { Click(saveLoad(w).Command1); });
    person.When("the open dialog", FileDialog("Load Cal", QFileDialog::AcceptOpen),
                [&](QWidget& d) { ChooseFile(d, saved); }, "open-dialog");
    person.When("the window after the load", ModalWindow<SaveLoad>([this](SaveLoad&) {
                  return q->context().state->shared.settings.NumPoints == 101;
                }),
                [&](QWidget& w) { Click(saveLoad(w).Command3); });
    EXPECT_EQ(q->LoadCal(std::string("?")), "OK");
    EXPECT_TRUE(person.Done());
  }
  EXPECT_EQ(q->GetInfo("FREQPLAN"), "10000000,1000000000,9900000,101,0");
}

// A client's message handler answers the message boxes, but the file
// dialogs are still the person's; without the handler the boxes come back
// to the screen.
int RecordMessage(void* user, const char* style, const char* title, const char* text, const char*) {
  static_cast<std::vector<std::string>*>(user)->push_back(std::string(style) + "|" + title + "|" + text);
  return 1;
}

TEST_F(OperatorScreenTest, AHandlerAnswersTheMessagesAndLeavesTheFileDialogsToThePerson) {
  const std::string notCal = File("notes.txt");
  std::ofstream(notCal) << "not a calibration\r\n";
  const auto saveLoad = [](QWidget& w) -> SaveLoad& { return static_cast<SaveLoad&>(w); };
  auto loadNotCal = [&](Person& person) {
    person.When("the save/load window", ModalWindow<SaveLoad>(), [&](QWidget& w) { Click(saveLoad(w).Command1); });
    person.When("the open dialog", FileDialog("Load Cal", QFileDialog::AcceptOpen),
                [&](QWidget& d) { ChooseFile(d, notCal); });
  };

  std::vector<std::string> handled;
  ql2_set_message_handler(&RecordMessage, &handled);
  {
    Person person;
    loadNotCal(person);
    person.When("the window after the failed load", ModalWindow<SaveLoad>([&](SaveLoad&) { return !handled.empty(); }),
                [&](QWidget& w) { Click(saveLoad(w).Command3); });
    EXPECT_EQ(q->LoadCal(std::string("?")), "OK");
    EXPECT_TRUE(person.Done());
  }
  EXPECT_EQ(handled, std::vector<std::string>{"exclamation|Load Cal|Error"});

  ql2_set_message_handler(nullptr, nullptr);
  {
    Person person;
    loadNotCal(person);
    person.When("the failure on the screen", MessageBox("Load Cal", "Error"),
                [](QWidget& box) { Answer(box, QMessageBox::Ok); }, "load-failure");
    person.When("the window after the failure", ModalWindow<SaveLoad>(),
                [&](QWidget& w) { Click(saveLoad(w).Command3); });
    EXPECT_EQ(q->LoadCal(std::string("?")), "OK");
    EXPECT_TRUE(person.Done());
  }
  EXPECT_EQ(handled.size(), 1u);
}

}  // namespace
}  // namespace qv::lib
