#include "monitor/monitor_window.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orvik::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Refreshes when the video format gives no rate.
constexpr double kFallbackRate = 30.0;
// Below this share of the board's rate the pane says it cannot keep up.
constexpr double kKeepUpShare = 0.9;
constexpr auto kRateWindow = std::chrono::seconds(1);

// The picture's part of a pane that shows the scopes; the scopes take the rest.
constexpr double kPictureShareWithScopes = 0.6;
// Waveform traces are built at most this wide, whatever the picture's width.
constexpr int kWaveformTraceWidth = 960;
constexpr int kScopeMargin = 6;

// Safe areas, as a share of the picture's width and height: the wide-screen formats use the
// tighter modern markers, the 4:3 formats the classic ones.
struct SafeAreas {
  double action;
  double title;
};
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

std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Brightness of a scope cell holding `share` of what it could hold.
int TraceLevel(double share) {
  if (share <= 0) return 0;
  return static_cast<int>(48 + 207 * std::min(1.0, std::sqrt(share)));
}

// A black trace image of the size given, reusing the image's storage when it has that size.
void ResetTraceImage(QImage& image, int width, int height) {
  if (image.width() != width || image.height() != height ||
      image.format() != QImage::Format_RGB32) {
    image = QImage(width, height, QImage::Format_RGB32);
  }
  image.fill(Qt::black);
}

QRect FitAspect(const QRect& area, double aspect) {
  if (area.width() <= 0 || area.height() <= 0 || aspect <= 0) return area;
  int width = area.width();
  int height = static_cast<int>(std::lround(width / aspect));
  if (height > area.height()) {
    height = area.height();
    width = static_cast<int>(std::lround(height * aspect));
  }
  return {area.left() + (area.width() - width) / 2, area.top() + (area.height() - height) / 2,
          width, height};
}

QRect Centred(const QRect& outer, double share) {
  const int width = static_cast<int>(std::lround(outer.width() * share));
  const int height = static_cast<int>(std::lround(outer.height() * share));
  return {outer.left() + (outer.width() - width) / 2, outer.top() + (outer.height() - height) / 2,
          width, height};
}

// A code value (0-1023) on a scope axis of `length` pixels starting at `start`.
double CodeToPixel(double code, int start, int length) {
  return start + code / (kCodeValues - 1) * length;
}

void DrawWaveformGraticule(QPainter& painter, const QRect& rect) {
  painter.setPen(QPen(kGraticule, 1, Qt::DashLine));
  for (const std::uint32_t code : {kBlackCode, kWhiteCode}) {
    const double y = CodeToPixel(kCodeValues - 1 - code, rect.top(), rect.height());
    painter.drawLine(QPointF(rect.left(), y), QPointF(rect.right(), y));
    painter.drawText(QPointF(rect.left() + 3, y - 3), QString::number(code));
  }
  painter.setPen(kGraticule);
  painter.drawRect(rect);
}

void DrawVectorscopeGraticule(QPainter& painter, const QRect& rect, YCbCrMatrix matrix) {
  const auto at = [&rect](CodePoint p) {
    return QPointF(CodeToPixel(p.cb, rect.left(), rect.width()),
                   CodeToPixel(kCodeValues - 1 - p.cr, rect.top(), rect.height()));
  };
  painter.setPen(kGraticule);
  painter.drawRect(rect);
  const QPointF centre = at({kNeutralChromaCode, kNeutralChromaCode});
  painter.drawLine(QPointF(rect.left(), centre.y()), QPointF(rect.right(), centre.y()));
  painter.drawLine(QPointF(centre.x(), rect.top()), QPointF(centre.x(), rect.bottom()));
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
        painter.drawText(
            QPointF(p.x() + boxWidth / 2 + 2, p.y() - boxHeight / 2),
            QString::fromUtf8(target.label.data(), static_cast<qsizetype>(target.label.size())));
      }
    }
  }
}

}  // namespace

MonitorPane::MonitorPane(std::unique_ptr<BoardMonitor> board, const MonitorDisplay& display,
                         QWidget* parent)
    : QWidget(parent), board_(std::move(board)), display_(display), timer_(new QTimer(this)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(160, 120);
  timer_->setTimerType(Qt::PreciseTimer);
  connect(timer_, &QTimer::timeout, this, [this] { Refresh(); });
  QTimer::singleShot(0, this, [this] { Refresh(); });
  timer_->start(static_cast<int>(std::lround(1000.0 / kFallbackRate)));
}

MonitorPane::~MonitorPane() = default;

void MonitorPane::FollowFrameRate() {
  const double rate = board_->FrameRate() > 0 ? board_->FrameRate() : kFallbackRate;
  const int interval = std::max(1, static_cast<int>(std::lround(1000.0 / rate)));
  if (timer_->interval() != interval) timer_->setInterval(interval);
}

void MonitorPane::Refresh() {
  if (display_.frozen) {
    update();
    return;
  }
  const Clock::time_point start = Clock::now();
  const MonitorView& view = board_->Refresh(display_.scopes);
  if (view.signal) {
    picture_ = QImage(view.picture.rgb.data(), static_cast<int>(view.picture.width),
                      static_cast<int>(view.picture.height),
                      static_cast<qsizetype>(view.picture.width) * 3, QImage::Format_RGB888);
  } else {
    picture_ = QImage();
  }
  BuildScopeImages();
  const Clock::time_point end = Clock::now();
  lastRefreshCost_ = end - start;
  refreshTimes_.push_back(end);
  while (refreshTimes_.size() > 2 && end - refreshTimes_.front() > kRateWindow) {
    refreshTimes_.pop_front();
  }
  FollowFrameRate();
  update();
}

void MonitorPane::BuildScopeImages() {
  const MonitorView& view = board_->View();
  if (!view.scopesValid) {
    waveform_ = QImage();
    vectorscope_ = QImage();
    return;
  }
  const Waveform& waveform = view.scopes.waveform;
  const int traceWidth = std::min<int>(static_cast<int>(waveform.columns), kWaveformTraceWidth);
  // The trace images are drawn into directly, row pointers and all, and kept while their size
  // holds: a pixel setter call per lit point costs more than the whole trace.
  ResetTraceImage(waveform_, traceWidth, static_cast<int>(kScopeCells));
  QRgb* const wavePixels = reinterpret_cast<QRgb*>(waveform_.bits());
  const std::size_t waveStride = static_cast<std::size_t>(waveform_.bytesPerLine()) / sizeof(QRgb);
  std::vector<std::uint32_t> sums(kScopeCells);
  for (int x = 0; x < traceWidth; ++x) {
    const std::size_t first = std::size_t(x) * waveform.columns / traceWidth;
    const std::size_t last = std::size_t(x + 1) * waveform.columns / traceWidth;
    std::fill(sums.begin(), sums.end(), 0u);
    for (std::size_t cell = 0; cell < kScopeCells; ++cell) {
      for (std::size_t column = first; column < last; ++column) {
        sums[cell] += waveform.density[cell * waveform.columns + column];
      }
    }
    const double full = static_cast<double>(waveform.lines) * static_cast<double>(last - first);
    for (std::size_t cell = 0; cell < kScopeCells; ++cell) {
      const int level = TraceLevel(sums[cell] / full);
      if (level == 0) continue;
      wavePixels[(kScopeCells - 1 - cell) * waveStride + static_cast<std::size_t>(x)] =
          qRgb(level * 3 / 5, level, level * 3 / 5);
    }
  }

  const Vectorscope& scope = view.scopes.vectorscope;
  constexpr int kSide = static_cast<int>(kScopeCells);
  ResetTraceImage(vectorscope_, kSide, kSide);
  QRgb* const vectorPixels = reinterpret_cast<QRgb*>(vectorscope_.bits());
  const std::size_t vectorStride =
      static_cast<std::size_t>(vectorscope_.bytesPerLine()) / sizeof(QRgb);
  // A cell holding a fiftieth of the picture already shows at full brightness.
  constexpr double kFullShare = 0.02;
  for (std::size_t i = 0; i < scope.cells.size(); ++i) {
    if (scope.cells[i] == 0) continue;
    const double share = static_cast<double>(scope.cells[i]) / static_cast<double>(scope.samples);
    const int level = TraceLevel(share / kFullShare);
    // Each cell lights its neighbours too, so a single colour shows as a dot, not a speck.
    const int x = static_cast<int>(i % kScopeCells);
    const int y = static_cast<int>(kScopeCells - 1 - i / kScopeCells);
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (x + dx < 0 || x + dx >= kSide || y + dy < 0 || y + dy >= kSide) continue;
        QRgb& pixel = vectorPixels[static_cast<std::size_t>(y + dy) * vectorStride +
                                   static_cast<std::size_t>(x + dx)];
        if (qGreen(pixel) >= level) continue;
        pixel = qRgb(level * 3 / 5, level, level * 3 / 5);
      }
    }
  }
}

double MonitorPane::ShownRate() const {
  if (refreshTimes_.size() < 2) return 0;
  const double seconds =
      std::chrono::duration<double>(refreshTimes_.back() - refreshTimes_.front()).count();
  return seconds > 0 ? static_cast<double>(refreshTimes_.size() - 1) / seconds : 0;
}

bool MonitorPane::KeepingUp() const {
  const double rate = board_->FrameRate();
  if (rate <= 0) return true;
  if (std::chrono::duration<double>(lastRefreshCost_).count() > 1.0 / rate) return false;
  // Judged over a whole second only: the first refreshes say nothing about the rate.
  if (refreshTimes_.size() < 2 ||
      refreshTimes_.back() - refreshTimes_.front() < kRateWindow * 9 / 10) {
    return true;
  }
  return ShownRate() >= kKeepUpShare * rate;
}

std::string MonitorPane::OverlayLine(int which) const {
  const MonitorView& view = board_->View();
  if (which == 0) {
    std::string line = "board " + std::to_string(board_->Position()) + " " + board_->BoardName() +
                       " | " + view.formatText + " | fbf " +
                       FormatDescription(view.output.frameBufferFormat) + " | output frame " +
                       std::to_string(view.output.frame);
    if (view.signal && (view.output.frameBufferFormat == 0 || view.output.frameBufferFormat == 1)) {
      line +=
          MatrixOfStandard(view.output.standard) == YCbCrMatrix::Bt601 ? " | BT.601" : " | BT.709";
    }
    return line;
  }
  std::string line;
  if (!view.statistics) {
    line = "no plug-in statistics";
  } else if (view.statistics->state == output::RecordState::Torn) {
    line = "plug-in statistics unreadable";
  } else {
    const output::FrameStatistics& s = view.statistics->statistics;
    const char* who = view.statistics->state == output::RecordState::Live    ? "plug-in"
                      : view.statistics->state == output::RecordState::Ended ? "plug-in (ended)"
                                                                             : "plug-in (gone)";
    line = std::string(who) + ": written " + std::to_string(s.written) + ", late " +
           std::to_string(s.late) + ", repeated " + std::to_string(s.repeated) + ", skipped " +
           std::to_string(s.skippedBusy + s.skippedChanging + s.skippedUnwritable);
  }
  const double rate = board_->FrameRate();
  if (rate <= 0) {
    line += " | rate unknown, showing " + Fixed(ShownRate(), 1) + " fps";
  } else if (!KeepingUp()) {
    line += " | cannot keep up: showing " + Fixed(ShownRate(), 1) + " of " + Fixed(rate, 2) +
            " frames a second";
  } else {
    line += " | " + Fixed(rate, 2) + " fps";
  }
  if (display_.frozen) line += " | frozen";
  return line;
}

void MonitorPane::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  const QFontMetrics metrics(font());
  const int overlayHeight = 2 * metrics.height() + 6;
  painter.setPen(kOverlayText);
  painter.drawText(QPoint(4, 2 + metrics.ascent()), QString::fromStdString(OverlayLine(0)));
  painter.drawText(QPoint(4, 4 + metrics.height() + metrics.ascent()),
                   QString::fromStdString(OverlayLine(1)));

  const QRect body = rect().adjusted(0, overlayHeight, 0, 0);
  QRect pictureArea = body;
  QRect scopeArea;
  if (display_.scopes) {
    pictureArea.setHeight(static_cast<int>(body.height() * kPictureShareWithScopes));
    scopeArea = QRect(body.left(), pictureArea.bottom() + 1, body.width(),
                      body.bottom() - pictureArea.bottom());
  }

  const MonitorView& view = board_->View();
  const double aspect = board_->DisplayAspect() > 0 ? board_->DisplayAspect() : 16.0 / 9.0;
  const QRect target = FitAspect(pictureArea, aspect);
  if (!picture_.isNull()) {
    painter.drawImage(target, picture_);
  } else {
    painter.setPen(kNoSignalText);
    QFont large = font();
    large.setPointSizeF(large.pointSizeF() * 2);
    painter.setFont(large);
    painter.drawText(target, Qt::AlignCenter, "no signal");
    painter.setFont(font());
    painter.drawText(target.adjusted(0, QFontMetrics(large).height() * 2, 0, 0), Qt::AlignCenter,
                     QString::fromStdString(view.reason));
  }
  if (display_.safeAreas) {
    const SafeAreas areas = aspect >= kWideAspectFrom ? kWideSafeAreas : kNarrowSafeAreas;
    painter.setPen(QPen(kSafeAction, 1));
    painter.drawRect(Centred(target, areas.action));
    painter.setPen(QPen(kSafeTitle, 1, Qt::DashLine));
    painter.drawRect(Centred(target, areas.title));
  }

  if (!display_.scopes) return;
  const QRect scopes = scopeArea.adjusted(kScopeMargin, kScopeMargin, -kScopeMargin, -kScopeMargin);
  const int side = std::max(0, std::min(scopes.height(), scopes.width() / 3));
  const QRect vectorRect(scopes.right() - side + 1, scopes.top(), side, side);
  const QRect waveRect(scopes.left(), scopes.top(), scopes.width() - side - kScopeMargin,
                       scopes.height());
  if (!waveform_.isNull()) painter.drawImage(waveRect, waveform_);
  if (!vectorscope_.isNull()) painter.drawImage(vectorRect, vectorscope_);
  DrawWaveformGraticule(painter, waveRect);
  DrawVectorscopeGraticule(
      painter, vectorRect,
      view.scopesValid ? view.scopes.matrix : MatrixOfStandard(view.output.standard));
}

MonitorWindow::MonitorWindow(std::vector<std::unique_ptr<BoardMonitor>> boards,
                             MonitorDisplay display)
    : display_(display) {
  setWindowTitle("orvik-card monitor");
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(2);
  const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(boards.size()))));
  for (std::size_t i = 0; i < boards.size(); ++i) {
    auto* pane = new MonitorPane(std::move(boards[i]), display_, this);
    grid->addWidget(pane, static_cast<int>(i) / columns, static_cast<int>(i) % columns);
    panes_.push_back(pane);
  }
  QPalette background = palette();
  background.setColor(QPalette::Window, Qt::darkGray);
  setPalette(background);
  setAutoFillBackground(true);
  resize(kWidth, kHeight);
}

void MonitorWindow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_S:
      display_.scopes = !display_.scopes;
      break;
    case Qt::Key_A:
      display_.safeAreas = !display_.safeAreas;
      break;
    case Qt::Key_F:
      display_.frozen = !display_.frozen;
      break;
    case Qt::Key_Q:
      close();
      return;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  for (MonitorPane* pane : panes_) pane->update();
}

}  // namespace orvik::cli
