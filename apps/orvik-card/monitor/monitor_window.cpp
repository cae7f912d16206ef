/*
 * Qt widgets that show each board's frames live. Each MonitorPane runs a refresher thread that
 * waits for its board's vertical interrupt, copies the shared refresh request under requestMutex_,
 * has the board refresh, and publishes a PaneSnapshot under snapshotMutex_. A queued call then
 * copies that snapshot into shown_ on the widget's thread and repaints from it. The repaint draws
 * two overlay lines, the picture or "no signal", safe areas, and the scope traces with their
 * graticules, all placed by LayOutPane. MonitorWindow places its panes in a grid whose column
 * count GridColumns picks, and its keys toggle what every pane shows.
 */
#include "monitor/monitor_window.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "driver/interrupt_kinds.h"
#include "monitor/pane_layout.h"

namespace orvik::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Refreshes when the video format gives no rate.
constexpr double kFallbackRate = 30.0;
// Below this share of the board's rate the pane says it cannot keep up.
constexpr double kKeepUpShare = 0.9;
// The span of refresh times Publish measures the shown rate over; it keeps at least two times even
// when they are older.
constexpr auto kRateWindow = std::chrono::seconds(1);

// Waveform traces of the full-size view are built at most this wide, whatever the picture's width.
constexpr int kWaveformTraceWidth = 960;
// Graticule labels: their font's pixel size from the scope's height, within these bounds.
constexpr int kSmallestLabelPixels = 7;
// The label size is the scope height divided by ten, held within 7 to 12 pixels: a 90-pixel scope
// gets 9, a 300-pixel one gets 12.
constexpr int kLargestLabelPixels = 12;
constexpr int kLabelsPerScopeHeight = 10;

// Safe areas, as a share of the picture's width and height: the wide-screen formats use the
// tighter modern markers, the 4:3 formats the classic ones.
struct SafeAreas {
  double action;
  double title;
};
// 16:9 (about 1.78) counts as wide and 4:3 (about 1.33) as narrow.
constexpr double kWideAspectFrom = 1.5;
constexpr SafeAreas kWideSafeAreas{0.93, 0.90};
constexpr SafeAreas kNarrowSafeAreas{0.90, 0.80};

const QColor kOverlayText(230, 230, 230);
const QColor kNoSignalText(128, 128, 128);
const QColor kGraticule(200, 200, 120);
const QColor kTarget100(240, 240, 240);
const QColor kTarget75(230, 190, 60);
const QColor kSafeAction(255, 255, 255, 160);
const QColor kSafeTitle(255, 220, 0, 160);

// Rounds as printf's "%.*f" does, so Fixed(29.97, 1) gives "30.0".
std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// A black trace image of the size given, reusing the image's storage when it has that size.
void ResetTraceImage(QImage& image, int width, int height) {
  // A new image is made only when the size or format differs; otherwise the fill blackens the
  // existing pixels.
  if (image.width() != width || image.height() != height ||
      image.format() != QImage::Format_RGB32) {
    image = QImage(width, height, QImage::Format_RGB32);
  }
  image.fill(Qt::black);
}

// A rectangle `share` of outer's width and height, centred in it: a 1920x1080 outer at 0.9 gives
// 1728x972, offset by (96, 54).
QRect Centred(const QRect& outer, double share) {
  const int width = static_cast<int>(std::lround(outer.width() * share));
  const int height = static_cast<int>(std::lround(outer.height() * share));
  return {outer.left() + (outer.width() - width) / 2, outer.top() + (outer.height() - height) / 2,
          width, height};
}

// A code value (0-1023) on a scope axis of `length` pixels starting at `start`.
double CodeToPixel(double code, int start, int length) {
  // Linear: code 0 lands on `start` and the top code on `start + length`, and 511.5 lands halfway.
  return start + code / (kCodeValues - 1) * length;
}

QRect ToQRect(const PaneRect& r) { return {r.x, r.y, r.width, r.height}; }

// A font for a scope's labels, sized to the scope.
QFont LabelFont(const QFont& base, int scopeHeight) {
  QFont font = base;
  font.setPixelSize(
      std::clamp(scopeHeight / kLabelsPerScopeHeight, kSmallestLabelPixels, kLargestLabelPixels));
  return font;
}

// `text` beside `anchor`, pushed `distance` pixels towards `towards` and kept inside `bounds`.
void DrawLabelInside(QPainter& painter, const QRect& bounds, QPointF anchor, QPointF towards,
                     double distance, const QString& text) {
  // The text's box is measured so it can be kept whole inside `bounds`.
  const QFontMetrics metrics(painter.font());
  const QSizeF size(metrics.horizontalAdvance(text), metrics.height());
  QPointF direction = towards - anchor;
  const double length = std::hypot(direction.x(), direction.y());
  // Where anchor and towards coincide, the label goes straight down the screen.
  direction = length > 0 ? direction / length : QPointF(0, 1);
  // Half the text's larger side plus a pixel, added to `distance`, lets the text clear the
  // anchor's box in any direction.
  const double reach = distance + std::max(size.width(), size.height()) / 2 + 1;
  QPointF centre = anchor + direction * reach;
  // The std::max keeps clamp's lower bound no higher than its upper one when the text is wider or
  // taller than `bounds`; the label then sits against the left or top edge.
  centre.setX(std::clamp(
      centre.x(), bounds.left() + size.width() / 2 + 1,
      std::max(bounds.left() + size.width() / 2 + 1, bounds.right() - size.width() / 2 - 1)));
  centre.setY(std::clamp(
      centre.y(), bounds.top() + size.height() / 2 + 1,
      std::max(bounds.top() + size.height() / 2 + 1, bounds.bottom() - size.height() / 2 - 1)));
  painter.drawText(QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size),
                   Qt::AlignCenter, text);
}

// Dashed lines at the black and white codes, each labelled with its code, and a frame; the
// painter's font is put back afterwards.
void DrawWaveformGraticule(QPainter& painter, const QRect& rect) {
  const QFont previous = painter.font();
  painter.setFont(LabelFont(previous, rect.height()));
  const QFontMetrics metrics(painter.font());
  for (const std::uint32_t code : {kBlackCode, kWhiteCode}) {
    // Flipped so that higher codes sit higher on the screen.
    const double y = CodeToPixel(kCodeValues - 1 - code, rect.top(), rect.height());
    painter.setPen(QPen(kGraticule, 1, Qt::DashLine));
    painter.drawLine(QPointF(rect.left(), y), QPointF(rect.right(), y));
    painter.setPen(kGraticule);
    // Above the line, or below it where the line runs along the top.
    const double baseline = y - 3 - metrics.descent() < rect.top() + metrics.ascent()
                                ? y + 2 + metrics.ascent()
                                : y - 3 - metrics.descent();
    painter.drawText(QPointF(rect.left() + 3, baseline), QString::number(code));
  }
  painter.setPen(kGraticule);
  painter.drawRect(rect);
  painter.setFont(previous);
}

// Cb runs across and Cr up. A cross through neutral chroma is drawn, with a box round each
// colour-bar target for the matrix: solid for 100% bars, dashed for 75%.
void DrawVectorscopeGraticule(QPainter& painter, const QRect& rect, YCbCrMatrix matrix) {
  const auto at = [&rect](CodePoint p) {
    return QPointF(CodeToPixel(p.cb, rect.left(), rect.width()),
                   CodeToPixel(kCodeValues - 1 - p.cr, rect.top(), rect.height()));
  };
  const QFont previous = painter.font();
  painter.setFont(LabelFont(previous, rect.height()));
  painter.setPen(kGraticule);
  painter.drawRect(rect);
  const QPointF centre = at({kNeutralChromaCode, kNeutralChromaCode});
  painter.drawLine(QPointF(rect.left(), centre.y()), QPointF(rect.right(), centre.y()));
  painter.drawLine(QPointF(centre.x(), rect.top()), QPointF(centre.x(), rect.bottom()));
  // The box's code-value size is scaled on each axis separately, so a scope that is not square
  // gets boxes that are not square either.
  const double boxWidth = 2 * kTargetBoxHalfSide / (kCodeValues - 1) * rect.width();
  const double boxHeight = 2 * kTargetBoxHalfSide / (kCodeValues - 1) * rect.height();
  const struct {
    double level;
    QColor colour;
    Qt::PenStyle style;
  } kTargetSets[] = {{1.0, kTarget100, Qt::SolidLine}, {0.75, kTarget75, Qt::DashLine}};
  for (const auto& set : kTargetSets) {
    painter.setPen(QPen(set.colour, 1, set.style));
    for (const BarTarget& target : ColourBarTargets(matrix, set.level)) {
      const QPointF p = at(target.point);
      painter.drawRect(QRectF(p.x() - boxWidth / 2, p.y() - boxHeight / 2, boxWidth, boxHeight));
      if (set.level == 1.0) {
        // The 100% targets lie near the edge: each label goes on the side of its box that faces
        // the centre, inside the scope whatever its size.
        DrawLabelInside(
            painter, rect, p, centre, std::max(boxWidth, boxHeight) / 2,
            QString::fromUtf8(target.label.data(), static_cast<qsizetype>(target.label.size())));
      }
    }
  }
  painter.setFont(previous);
}

QImage CopyOfTrace(const TraceImage& trace) {
  // An empty trace gives a null image, which paintEvent skips. The QImage wraps the trace's words
  // without copying them, and copy() then makes the snapshot its own pixels, apart from the trace
  // storage the Draw calls reuse.
  if (trace.width == 0 || trace.height == 0) return {};
  return QImage(reinterpret_cast<const uchar*>(trace.pixels.data()), static_cast<int>(trace.width),
                static_cast<int>(trace.height), static_cast<qsizetype>(trace.width) * 4,
                QImage::Format_RGB32)
      .copy();
}

// As CopyOfTrace, with three bytes a pixel and rows taken as packed, width x 3 bytes each.
QImage CopyOfPicture(const MonitorPicture& picture) {
  if (picture.width == 0 || picture.height == 0) return {};
  return QImage(picture.rgb.data(), static_cast<int>(picture.width),
                static_cast<int>(picture.height), static_cast<qsizetype>(picture.width) * 3,
                QImage::Format_RGB888)
      .copy();
}

// Refreshes each board on its vertical interrupt; a wait as long as a frame, so that a board
// without the interrupt is refreshed at its frame rate all the same.
std::uint32_t FrameWaitMs(double rate) {
  // 59.94 fps gives lround(16.68) = 17 ms; an unknown rate uses 30 fps, giving 33 ms; the floor of
  // 1 ms holds for very high rates.
  return static_cast<std::uint32_t>(
      std::max(1L, std::lround(1000.0 / (rate > 0 ? rate : kFallbackRate))));
}

}  // namespace

// DisplayChanged runs before the thread starts, so the first refresh already reads this pane's
// request.
MonitorPane::MonitorPane(std::unique_ptr<BoardMonitor> board, const MonitorDisplay& display,
                         bool gridCell, QWidget* parent)
    : QWidget(parent), board_(std::move(board)), display_(display), gridCell_(gridCell) {
  // paintEvent fills the whole widget black first, so Qt need not clear it.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(160, 120);
  DisplayChanged();
  // Started last, once every member the loop uses is set up.
  refresher_ = std::jthread([this](std::stop_token stop) { RefreshLoop(std::move(stop)); });
}

// Joins the refresher here, so that it no longer runs while the pane's members are torn down.
MonitorPane::~MonitorPane() { StopRefreshing(); }

// A second call, as from MonitorWindow and then the destructor, returns at once. The loop ends
// after its current wait or refresh.
void MonitorPane::StopRefreshing() {
  if (!refresher_.joinable()) return;
  refresher_.request_stop();
  refresher_.join();
}

// Two text lines with gaps, matching where paintEvent puts them: at 2 and at 2 + height + 2 from
// the top.
int MonitorPane::OverlayHeight() const { return 2 * QFontMetrics(font()).height() + 6; }

// Only a grid cell asks for a cell size, taken from the widget's size and the aspect last shown.
// The request is written under the mutex because the refresher thread reads it.
void MonitorPane::DisplayChanged() {
  RefreshRequest request;
  request.scopes = display_.scopes;
  if (gridCell_) {
    const PaneLayout layout =
        LayOutPane(width(), height(), OverlayHeight(), display_.scopes, shown_.displayAspect);
    request.cell = CellSizeOf(layout);
  }
  // frozen_ is set under the same lock, so the refresher sees the request and the freeze together.
  std::lock_guard lock(requestMutex_);
  request_ = request;
  frozen_ = display_.frozen;
}

void MonitorPane::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  DisplayChanged();
}

void MonitorPane::RefreshLoop(std::stop_token stop) {
  bool first = true;
  while (!stop.stop_requested()) {
    // The first refresh at once; then one a vertical interrupt of the board.
    if (!first) board_->WaitForVerticalInterrupt(FrameWaitMs(board_->FrameRate()));
    first = false;
    // The wait can last a frame, so the stop is checked again before refreshing.
    if (stop.stop_requested()) break;
    // The request is copied so that Refresh runs without holding requestMutex_.
    RefreshRequest request;
    bool frozen = false;
    {
      std::lock_guard lock(requestMutex_);
      request = request_;
      frozen = frozen_;
    }
    // Frozen skips Refresh and Publish, so the last snapshot stays on screen; the loop still waits
    // a frame at a time and sees a stop request.
    if (frozen) continue;
    const MonitorView& view = board_->Refresh(request);
    Publish(view, Clock::now());
  }
}

// Runs on the refresher thread. building_ is touched only here, so its images keep their storage
// from call to call; the finished snapshot is copied into published_ under the lock.
void MonitorPane::Publish(const MonitorView& view, Clock::time_point end) {
  PaneSnapshot& s = building_;
  s.signal = view.signal;
  s.reason = view.reason;
  s.output = view.output;
  s.formatText = view.formatText;
  s.lutText = view.lutText;
  s.statistics = view.statistics;
  s.frameWidth = view.frameWidth;
  s.frameHeight = view.frameHeight;
  s.frameRate = board_->FrameRate();
  s.displayAspect = board_->DisplayAspect();
  s.refreshes = board_->Refreshes();
  // An unchanged frame keeps its images: only the overlay is new.
  if (view.decoded || !view.signal) {
    // A lost signal clears the picture, so paintEvent writes "no signal" and the reason.
    s.picture = view.signal ? CopyOfPicture(view.picture) : QImage();
    s.cellScopes = view.cellScopesValid;
    // scopes says some scope images exist; cellScopes says which kind they are.
    s.scopes = view.scopesValid || view.cellScopesValid;
    if (view.cellScopesValid) {
      s.matrix = view.cellScopes.matrix;
      // The cell traces go into the pane's reused TraceImages, then are copied into the snapshot.
      DrawCellWaveform(view.cellScopes.waveform, waveformTrace_);
      DrawCellVectorscope(view.cellScopes.vectorscope, vectorscopeTrace_);
      s.waveform = CopyOfTrace(waveformTrace_);
      s.vectorscope = CopyOfTrace(vectorscopeTrace_);
    } else if (view.scopesValid) {
      s.matrix = view.scopes.matrix;
      // The full-size scopes are drawn straight into the snapshot's own images.
      BuildFullScopeImages(view, s);
    } else {
      s.waveform = QImage();
      s.vectorscope = QImage();
    }
  }
  refreshTimes_.push_back(end);
  // Times more than one second before this refresh are dropped, but two always stay, so a slow
  // board still gets a rate.
  while (refreshTimes_.size() > 2 && end - refreshTimes_.front() > kRateWindow) {
    refreshTimes_.pop_front();
  }
  const double seconds =
      std::chrono::duration<double>(refreshTimes_.back() - refreshTimes_.front()).count();
  // Intervals over the span: 31 refresh times over 1.0 s give 30 fps.
  s.shownRate = refreshTimes_.size() >= 2 && seconds > 0
                    ? static_cast<double>(refreshTimes_.size() - 1) / seconds
                    : 0;
  // Judged over a whole second only: the first refreshes say nothing about the rate.
  s.rateJudged = refreshTimes_.size() >= 2 &&
                 seconds >= 0.9 * std::chrono::duration<double>(kRateWindow).count();
  {
    std::lock_guard lock(snapshotMutex_);
    published_ = s;
  }
  // Stored atomically, so the count can be read without taking snapshotMutex_.
  refreshes_.store(s.refreshes, std::memory_order_release);
  // One redraw waiting at a time: a window that falls behind shows the latest refresh.
  if (!snapshotPosted_.exchange(true)) {
    QMetaObject::invokeMethod(
        this,
        [this] {
          // Cleared before taking the snapshot, so a publish that lands meanwhile posts another
          // redraw rather than being lost.
          snapshotPosted_.store(false);
          TakeSnapshot();
        },
        Qt::QueuedConnection);
  }
}

void MonitorPane::TakeSnapshot() {
  // The aspect shown until now, to tell whether the new snapshot changes it.
  const double aspect = shown_.displayAspect;
  {
    std::lock_guard lock(snapshotMutex_);
    shown_ = published_;
  }
  // The cell's picture is decoded at the size it is drawn, which follows the aspect.
  if (gridCell_ && shown_.displayAspect != aspect) DisplayChanged();
  update();
}

// A trace row for each scope cell of code values, with code 0 at the bottom, in green-tinted grey.
void MonitorPane::BuildFullScopeImages(const MonitorView& view, PaneSnapshot& into) {
  const Waveform& waveform = view.scopes.waveform;
  // Never wider than the waveform's columns, so each trace column covers at least one picture
  // column.
  const int traceWidth = std::min<int>(static_cast<int>(waveform.columns), kWaveformTraceWidth);
  // The trace images are drawn into directly, row pointers and all: a pixel setter call per lit
  // point costs more than the whole trace.
  QImage& waveImage = into.waveform;
  ResetTraceImage(waveImage, traceWidth, static_cast<int>(kScopeCells));
  QRgb* const wavePixels = reinterpret_cast<QRgb*>(waveImage.bits());
  const std::size_t waveStride = static_cast<std::size_t>(waveImage.bytesPerLine()) / sizeof(QRgb);
  std::vector<std::uint32_t> sums(kScopeCells);
  for (int x = 0; x < traceWidth; ++x) {
    // Trace column x sums picture columns first up to last: 1920 columns in a 960-wide trace gives
    // two a trace column.
    const std::size_t first = std::size_t(x) * waveform.columns / traceWidth;
    const std::size_t last = std::size_t(x + 1) * waveform.columns / traceWidth;
    std::fill(sums.begin(), sums.end(), 0u);
    for (std::size_t cell = 0; cell < kScopeCells; ++cell) {
      for (std::size_t column = first; column < last; ++column) {
        sums[cell] += waveform.density[cell * waveform.columns + column];
      }
    }
    // The most samples one cell could hold, every line in every column summed, so the share
    // reaches 1 only when all of them fall in that cell.
    const double full = static_cast<double>(waveform.lines) * static_cast<double>(last - first);
    for (std::size_t cell = 0; cell < kScopeCells; ++cell) {
      const int level = TraceLevel(sums[cell] / full);
      if (level == 0) continue;
      // Flipped so that cell 0, the lowest codes, is on the bottom row; red and blue at three
      // fifths of green give the tint.
      wavePixels[(kScopeCells - 1 - cell) * waveStride + static_cast<std::size_t>(x)] =
          qRgb(level * 3 / 5, level, level * 3 / 5);
    }
  }

  // A square of kScopeCells a side; cell i holds Cr cell i / side and Cb cell i % side, and Cr is
  // flipped to run upward.
  const Vectorscope& scope = view.scopes.vectorscope;
  constexpr int kSide = static_cast<int>(kScopeCells);
  QImage& vectorImage = into.vectorscope;
  ResetTraceImage(vectorImage, kSide, kSide);
  QRgb* const vectorPixels = reinterpret_cast<QRgb*>(vectorImage.bits());
  const std::size_t vectorStride =
      static_cast<std::size_t>(vectorImage.bytesPerLine()) / sizeof(QRgb);
  // A cell holding a fiftieth of the picture already shows at full brightness.
  constexpr double kFullShare = 0.02;
  for (std::size_t i = 0; i < scope.cells.size(); ++i) {
    if (scope.cells[i] == 0) continue;
    // Share of all samples, scaled so that 2% reaches 1.0 in TraceLevel.
    const double share = static_cast<double>(scope.cells[i]) / static_cast<double>(scope.samples);
    const int level = TraceLevel(share / kFullShare);
    // Each cell lights its neighbours too, so a single colour shows as a dot, not a speck.
    const int x = static_cast<int>(i % kScopeCells);
    // Rows flipped so that higher Cr is drawn higher.
    const int y = static_cast<int>(kScopeCells - 1 - i / kScopeCells);
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (x + dx < 0 || x + dx >= kSide || y + dy < 0 || y + dy >= kSide) continue;
        QRgb& pixel = vectorPixels[static_cast<std::size_t>(y + dy) * vectorStride +
                                   static_cast<std::size_t>(x + dx)];
        // The spread into neighbours never dims a pixel that another cell lit brighter.
        if (qGreen(pixel) >= level) continue;
        pixel = qRgb(level * 3 / 5, level, level * 3 / 5);
      }
    }
  }
}

// An unknown board rate, or one not yet judged over a second, counts as keeping up, so the warning
// does not show at start-up. A 60 fps board needs at least 54 shown.
bool MonitorPane::KeepingUp() const {
  const double rate = shown_.frameRate;
  if (rate <= 0 || !shown_.rateJudged) return true;
  return shown_.shownRate >= kKeepUpShare * rate;
}

// Three forms: unknown rate, falling behind, or just the board's rate.
std::string MonitorPane::RateText() const {
  const double rate = shown_.frameRate;
  if (rate <= 0) return "rate unknown, showing " + Fixed(shown_.shownRate, 1) + " fps";
  if (!KeepingUp()) {
    return "cannot keep up: showing " + Fixed(shown_.shownRate, 1) + " of " + Fixed(rate, 2) +
           " frames a second";
  }
  return Fixed(rate, 2) + " fps";
}

std::string MonitorPane::OverlayLine(int which) const {
  const PaneSnapshot& view = shown_;
  if (which == 0) {
    std::string line = "board " + std::to_string(board_->Position()) + " " + board_->BoardName() +
                       " | " + view.formatText + " | fbf " +
                       FormatDescription(view.output.frameBufferFormat) + " | output frame " +
                       std::to_string(view.output.frame) + " | " + view.lutText;
    // The matrix is shown only with a signal and only for frame buffer formats 0 and 1, taken from
    // the output's standard.
    if (view.signal && (view.output.frameBufferFormat == 0 || view.output.frameBufferFormat == 1)) {
      line +=
          MatrixOfStandard(view.output.standard) == YCbCrMatrix::Bt601 ? " | BT.601" : " | BT.709";
    }
    return line;
  }
  // The rate first: a narrow cell cuts its lines short, and a board falling behind must show.
  std::string line = (display_.frozen ? "frozen" : RateText()) + " | ";
  if (!view.statistics) {
    line += "no plug-in statistics";
  } else if (view.statistics->state == output::RecordState::Torn) {
    line = "plug-in statistics unreadable";
  } else if (view.statistics->state == output::RecordState::NotARecord) {
    line = "plug-in statistics: not a record";
  } else {
    const output::FrameStatistics& s = view.statistics->statistics;
    // Any state other than Live or Ended reads as gone.
    const char* who = view.statistics->state == output::RecordState::Live    ? "plug-in"
                      : view.statistics->state == output::RecordState::Ended ? "plug-in (ended)"
                                                                             : "plug-in (gone)";
    // The three skip counters are shown as one sum.
    line += std::string(who) + ": written " + std::to_string(s.written) + ", late " +
            std::to_string(s.late) + ", repeated " + std::to_string(s.repeated) + ", skipped " +
            std::to_string(s.skippedBusy + s.skippedChanging + s.skippedUnwritable);
  }
  return line;
}

void MonitorPane::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  const QFontMetrics metrics(font());
  const int overlayHeight = OverlayHeight();
  painter.setPen(kOverlayText);
  // A narrow cell shows the start of each line and marks the cut.
  const int textWidth = std::max(0, width() - 8);
  // Each line is cut to the widget's width less 4 pixels a side, with an ellipsis marking the cut.
  for (int which = 0; which < 2; ++which) {
    const QString text =
        metrics.elidedText(QString::fromStdString(OverlayLine(which)), Qt::ElideRight, textWidth);
    painter.drawText(QPoint(4, 2 + which * (metrics.height() + 2) + metrics.ascent()), text);
  }

  const PaneSnapshot& view = shown_;
  const PaneLayout layout =
      LayOutPane(width(), height(), overlayHeight, display_.scopes, view.displayAspect);
  const QRect target = ToQRect(layout.picture);
  if (!view.picture.isNull()) {
    painter.drawImage(target, view.picture);
  } else {
    painter.setPen(kNoSignalText);
    QFont large = font();
    large.setPointSizeF(large.pointSizeF() * 2);
    painter.setFont(large);
    painter.drawText(target, Qt::AlignCenter, "no signal");
    painter.setFont(font());
    painter.drawText(target.adjusted(0, QFontMetrics(large).height() * 2, 0, 0),
                     Qt::AlignCenter | Qt::TextWordWrap, QString::fromStdString(view.reason));
  }
  if (display_.safeAreas) {
    // With no aspect known the safe areas are those of 16:9, the wide ones.
    const double aspect = view.displayAspect > 0 ? view.displayAspect : 16.0 / 9.0;
    const SafeAreas areas = aspect >= kWideAspectFrom ? kWideSafeAreas : kNarrowSafeAreas;
    painter.setPen(QPen(kSafeAction, 1));
    painter.drawRect(Centred(target, areas.action));
    painter.setPen(QPen(kSafeTitle, 1, Qt::DashLine));
    painter.drawRect(Centred(target, areas.title));
  }

  if (!display_.scopes) return;
  const QRect waveRect = ToQRect(layout.waveform);
  const QRect vectorRect = ToQRect(layout.vectorscope);
  // Traces are drawn only when the snapshot has them; the graticules are drawn either way, using
  // the snapshot's matrix or else the output standard's.
  if (view.scopes && !view.waveform.isNull()) painter.drawImage(waveRect, view.waveform);
  if (view.scopes && !view.vectorscope.isNull()) painter.drawImage(vectorRect, view.vectorscope);
  DrawWaveformGraticule(painter, waveRect);
  DrawVectorscopeGraticule(painter, vectorRect,
                           view.scopes ? view.matrix : MatrixOfStandard(view.output.standard));
}

// Panes are children of the window, so Qt deletes them with it.
MonitorWindow::MonitorWindow(std::vector<std::unique_ptr<BoardMonitor>> boards,
                             MonitorDisplay display)
    : display_(display) {
  setWindowTitle("orvik-card monitor");
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(kGridSpacing);
  // A single board is decoded at full size; only two or more make grid cells decoded at cell size.
  const bool gridCells = boards.size() > 1;
  for (std::size_t i = 0; i < boards.size(); ++i) {
    panes_.push_back(new MonitorPane(std::move(boards[i]), display_, gridCells, this));
  }
  QPalette background = palette();
  background.setColor(QPalette::Window, Qt::darkGray);
  setPalette(background);
  setAutoFillBackground(true);
  ArrangeGrid();
  resize(kWidth, kHeight);
}

// Stops every pane's refresher before the child panes are destroyed.
MonitorWindow::~MonitorWindow() { StopRefreshing(); }

void MonitorWindow::StopRefreshing() {
  for (MonitorPane* pane : panes_) pane->StopRefreshing();
}

// With the scopes a pane wants height more than width: the grid takes the column count that
// shows the largest pictures either way.
void MonitorWindow::ArrangeGrid() {
  // Each call puts every pane back in the grid.
  auto* grid = static_cast<QGridLayout*>(layout());
  for (MonitorPane* pane : panes_) grid->removeWidget(pane);
  // The same height as MonitorPane::OverlayHeight, taken from the window's font; the columns are
  // chosen for the window's starting size.
  const int overlayHeight = 2 * QFontMetrics(font()).height() + 6;
  const int columns =
      GridColumns(static_cast<int>(panes_.size()), kWidth, kHeight, overlayHeight, display_.scopes);
  // Stretches left by an earlier arrangement with more rows or columns are cleared, so only rows
  // and columns holding panes share the space.
  for (int column = 0; column < grid->columnCount(); ++column) grid->setColumnStretch(column, 0);
  for (int row = 0; row < grid->rowCount(); ++row) grid->setRowStretch(row, 0);
  for (std::size_t i = 0; i < panes_.size(); ++i) {
    // Panes fill rows left to right: with 5 panes in 3 columns, pane 4 sits in row 1, column 1.
    const int row = static_cast<int>(i) / columns;
    const int column = static_cast<int>(i) % columns;
    grid->addWidget(panes_[i], row, column);
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(column, 1);
  }
}

// S, A and F each toggle a display setting and then pass the settings to every pane and repaint
// it; Q closes the window, and any other key goes to QWidget.
void MonitorWindow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_S:
      // The scopes change each pane's shape, so the grid's column count is chosen again.
      display_.scopes = !display_.scopes;
      ArrangeGrid();
      break;
    case Qt::Key_A:
      display_.safeAreas = !display_.safeAreas;
      break;
    case Qt::Key_F:
      display_.frozen = !display_.frozen;
      break;
    case Qt::Key_Q:
      // Returns at once, so the panes are not updated while the window closes.
      close();
      return;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  // Each pane builds a new request from the settings, which can give a new cell size, and
  // repaints.
  for (MonitorPane* pane : panes_) {
    pane->DisplayChanged();
    pane->update();
  }
}

}  // namespace orvik::cli
