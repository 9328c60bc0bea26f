#include "panel/ContentView.h"

#include "panel/Design.h"
#include "panel/LCDDisplay.h"
#include "panel/NudgeButton.h"
#include "panel/PaintHelpers.h"
#include "panel/PanelAccessibility.h"
#include "panel/PlateButton.h"
#include "panel/QuickTempoButton.h"
#include "panel/StartStopButton.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>
#include <utility>

namespace tavvik {

namespace {

// The column of rows, from the panel's edges and between rows.
constexpr qreal columnTop = 20.0;
constexpr qreal columnSide = 22.0;
constexpr qreal rowSpacing = 18.0;
constexpr qreal tempoRowHeight = 100.0;
constexpr qreal tempoRowSpacing = 14.0;
constexpr qreal presetRowHeight = 36.0;
constexpr qreal presetSpacing = 7.0;
constexpr qreal startStopHeight = 48.0;

} // namespace

ContentView::ContentView(std::shared_ptr<MetronomeModel> model, MainLoop& loop, QWidget* parent)
    : QWidget(parent), model_(std::move(model))
{
    // Before any control is made: a name given to it asks for its interface,
    // and the first answer is the one assistive technologies keep.
    PanelAccessibility::install();
    display_ = new LCDDisplay(this);
    decrease_ = new NudgeButton(loop, this);
    increase_ = new NudgeButton(loop, this);
    startStop_ = new StartStopButton(this);
    notice_ = PanelAccessibility::makeNotice(this);
    setFixedSize(panelWidth, panelHeight);
    setFocusPolicy(Qt::NoFocus);
    decrease_->setSymbol(QStringLiteral("\u2212"));
    decrease_->setAccessibleName(tr("Decrease tempo"));
    increase_->setSymbol(QStringLiteral("+"));
    increase_->setAccessibleName(tr("Increase tempo"));
    for (std::size_t i = 0; i < presetTempos.size(); ++i) {
        presets_[i] = new QuickTempoButton(presetTempos[i], this);
    }

    // Wired once: a refresh gives the controls values, never new actions.
    connect(decrease_, &PlateButton::triggered, this, &ContentView::decreaseTempo);
    connect(increase_, &PlateButton::triggered, this, &ContentView::increaseTempo);
    for (QuickTempoButton* preset : presets_) {
        connect(preset, &PlateButton::triggered, this, [this, value = preset->value()] { setTempo(value); });
    }
    connect(startStop_, &PlateButton::triggered, this, &ContentView::toggleRunning);
    // Reading order, not the order they were made in.
    const std::vector<QWidget*> order = focusOrder();
    for (std::size_t i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
    layOut();
    // Each child takes its own presses: they reach the panel only here.
    installEventFilter(this);
    display_->installEventFilter(this);
    for (QWidget* control : order) {
        control->installEventFilter(this);
    }

    // The model outlives this connection: the panel shares its ownership.
    connection_ = model_->objectWillChange().connect([this] { scheduleRefresh(); });
    refresh();
}

ContentView::~ContentView()
{
    model_->objectWillChange().disconnect(connection_);
}

std::vector<QWidget*> ContentView::focusOrder() const
{
    std::vector<QWidget*> order{decrease_, increase_};
    order.insert(order.end(), presets_.begin(), presets_.end());
    order.push_back(startStop_);
    return order;
}

QWidget* ContentView::focusedControl() const
{
    const QWidget* focus = window()->focusWidget();
    for (QWidget* control : focusOrder()) {
        if (control == focus) {
            return control;
        }
    }
    return nullptr;
}

bool ContentView::eventFilter(QObject* watched, QEvent* event)
{
    // The ring shows while the keyboard is in use, as desktops show focus.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        if (auto* control = qobject_cast<PlateButton*>(focusedControl())) {
            control->hideFocusRing();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ContentView::toggleRunning()
{
    if (model_->isRunning()) {
        model_->stop();
    } else {
        model_->start();
    }
}

void ContentView::increaseTempo()
{
    model_->incrementBPM();
}

void ContentView::decreaseTempo()
{
    model_->decrementBPM();
}

void ContentView::setTempo(std::int64_t bpm)
{
    model_->setBpm(MetronomeModel::clampedBpm(bpm));
}

void ContentView::keyPressEvent(QKeyEvent* event)
{
    // As the capture view does: modifiers and auto-repeat are not looked at.
    switch (event->key()) {
    case Qt::Key_Space:
        toggleRunning();
        return;
    case Qt::Key_Up:
        increaseTempo();
        return;
    case Qt::Key_Down:
        decreaseTempo();
        return;
    case Qt::Key_Escape:
        if (backgroundView_ && focusedControl() != nullptr) {
            backgroundView_->setFocus(Qt::OtherFocusReason);
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void ContentView::layOut()
{
    const qreal columnWidth = panelWidth - 2 * columnSide;
    qreal y = columnTop;

    const qreal nudgeTop = y + (tempoRowHeight - NudgeButton::diameter) / 2;
    const qreal displayWidth = columnWidth - 2 * NudgeButton::diameter - 2 * tempoRowSpacing;
    decrease_->setFrame(QRectF(columnSide, nudgeTop, NudgeButton::diameter, NudgeButton::diameter));
    display_->setFrame(
        QRectF(columnSide + NudgeButton::diameter + tempoRowSpacing, y, displayWidth, tempoRowHeight));
    increase_->setFrame(QRectF(panelWidth - columnSide - NudgeButton::diameter, nudgeTop,
                               NudgeButton::diameter, NudgeButton::diameter));
    y += tempoRowHeight + rowSpacing;

    const qreal count = qreal(presets_.size());
    const qreal presetWidth = (columnWidth - (count - 1) * presetSpacing) / count;
    for (std::size_t i = 0; i < presets_.size(); ++i) {
        presets_[i]->setFrame(
            QRectF(columnSide + qreal(i) * (presetWidth + presetSpacing), y, presetWidth, presetRowHeight));
    }
    y += presetRowHeight + rowSpacing;

    startStop_->setFrame(QRectF(columnSide, y, columnWidth, startStopHeight));
}

void ContentView::setBackgroundView(QWidget* view)
{
    if (backgroundView_ == view) {
        return;
    }
    delete backgroundView_;
    backgroundView_ = view;
    if (view != nullptr) {
        view->setParent(this);
        view->installEventFilter(this);
        view->setGeometry(rect());
        view->lower();
        view->show();
    }
}

void ContentView::scheduleRefresh()
{
    // The signal comes before the value is stored; read the model once the
    // current event is done, and only once however many signals came.
    if (refreshPending_) {
        return;
    }
    refreshPending_ = true;
    QMetaObject::invokeMethod(this, &ContentView::refresh, Qt::QueuedConnection);
}

void ContentView::refresh()
{
    refreshPending_ = false;
    const MetronomeModel& model = *model_;
    const std::int64_t bpm = model.bpm();

    // A beat changes only the pulse, several times a second: the dot is all
    // it touches, and the controls stay as they are.
    display_->setBeatPulse(model.beatPulse());
    const Shown shown{bpm, model.isRunning(), model.accentFirstBeat()};
    if (shown_ && shown_->bpm == shown.bpm && shown_->isRunning == shown.isRunning &&
        shown_->accentFirstBeat == shown.accentFirstBeat) {
        return;
    }
    const std::optional<Shown> previous = shown_;
    shown_ = shown;

    display_->setValue(bpm);
    for (QuickTempoButton* preset : presets_) {
        preset->setActive(bpm == preset->value());
    }
    startStop_->setRunning(shown.isRunning);
    // The slider where the focus rests tells its own value; a button does not.
    if (previous && previous->isRunning != shown.isRunning) {
        PanelAccessibility::notify(notice_, PanelAccessibility::runNoticeText(shown.isRunning));
    } else if (previous && previous->accentFirstBeat != shown.accentFirstBeat) {
        // The panel does not show it; the menu that changed it has closed.
        PanelAccessibility::notify(notice_, PanelAccessibility::accentNoticeText(shown.accentFirstBeat));
    } else if (previous && previous->bpm != shown.bpm && focusedControl() != nullptr) {
        PanelAccessibility::notify(notice_, PanelAccessibility::readOutText(bpm));
    }

    Q_EMIT refreshed();
}

void ContentView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const qreal ratio = paint::fitWidgetPainter(painter);
    if (background_.isNull() || background_.devicePixelRatio() != ratio) {
        background_ = paint::transparentPixmap(size(), ratio);
        paint::SurfacePainter fill(background_);
        fill.fillRect(QRectF(rect()),
                      paint::verticalGradient(QRectF(rect()), {Design::bodyTop, Design::bodyBottom}));
    }
    painter.drawPixmap(QPointF(0, 0), background_);
}

} // namespace tavvik
