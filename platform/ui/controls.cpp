/*
 * Backs the library's control classes with Qt widgets. MakeControlObject picks the C++ object for
 * a window class name, and MakeControlWidget builds the widget and connects its signals so user
 * actions reach the parent as WM_COMMAND, WM_NOTIFY, WM_HSCROLL or WM_VSCROLL messages. Statics
 * and up-downs are painted through a DC instead. The two sides share the WindowRecord found by
 * handle: style, parent, id, text, and the up-down's range, position, buddy and pressed half. Each
 * public method that touches a widget does so inside OnUiThread, finds it through WidgetOf, and
 * returns its failure value when there is none.
 */
#include "controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>
#include <QTabBar>
#include <QTreeWidget>
#include <cassert>
#include <cwchar>

#include "resources.h"
#include "ui_clock.h"
#include "window_internal.h"

namespace ui {
namespace {

// Compares two class names; false when a is null, so a control created without a class name falls
// through to the defaults.
bool Is(const wchar_t* a, const wchar_t* b) { return a && std::wcscmp(a, b) == 0; }

// Sends WM_COMMAND to the parent with the control id in the low word, code in the high word and
// the control's handle as lParam. Nothing is sent when the control has no record or its parent has
// no window object.
void Notify(HWND control, UINT code)
{
    WindowRecord* r = FindRecord(control);
    if (!r)
        return;
    if (CWnd* parent = CWnd::FromHandle(r->parent))
        parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(r->id), code),
                            reinterpret_cast<LPARAM>(control));
}

// Fills the caller's NMHDR with the control's handle, id and code, then sends WM_NOTIFY to the
// parent with the id as wParam. Callers pass the hdr member of a larger notice, so the parent can
// read the whole notice through the same pointer.
void NotifyHeader(HWND control, UINT code, NMHDR* header)
{
    WindowRecord* r = FindRecord(control);
    if (!r)
        return;
    *header = NMHDR{control, static_cast<UINT_PTR>(r->id), code};
    if (CWnd* parent = CWnd::FromHandle(r->parent))
        parent->SendMessage(WM_NOTIFY, r->id, reinterpret_cast<LPARAM>(header));
}

// Widgets are touched on the UI thread only: every control call forwards itself there (OnUiThread).
template <typename W>
W* WidgetOf(const CWnd* wnd)
{
    assert(IsUiThread() && "a control call reached its widget outside the UI thread");
    WindowRecord* r = FindRecord(wnd->GetSafeHwnd());
    // qobject_cast yields null when the widget is of another class, so a method called on a
    // control of the wrong kind returns its failure value.
    return r ? qobject_cast<W*>(r->widget.data()) : nullptr;
}

// The report view. With LVS_OWNERDRAWFIXED every row is drawn by the control's DrawItem through a DC.
class ListWidget : public QTreeWidget {
public:
    // A flat list: no root decoration, no expanding, fixed columns. The filter on the header
    // viewport lets eventFilter see clicks on column dividers.
    ListWidget(HWND hwnd, QWidget* parent) : QTreeWidget(parent), hwnd_(hwnd)
    {
        setRootIsDecorated(false);
        setUniformRowHeights(true);
        setItemsExpandable(false);
        header()->setSectionsMovable(false);
        header()->setStretchLastSection(false);
        header()->viewport()->installEventFilter(this);
    }
    int itemHeight = 0;  // from MeasureItem; 0 until measured

    // Asks the parent for the row height with WM_MEASUREITEM, for owner-draw lists only; it runs
    // when the list's window position changes (see DefWindowProc). Rows are laid out again only
    // when the answer is positive and differs from the last one, so a parent that leaves
    // itemHeight at 0 keeps the default height.
    void Measure()
    {
        WindowRecord* r = FindRecord(hwnd_);
        if (!r || !(r->style & LVS_OWNERDRAWFIXED))
            return;
        MEASUREITEMSTRUCT item{ODT_LISTVIEW, static_cast<UINT>(r->id), 0, 0, 0, 0};
        if (CWnd* parent = CWnd::FromHandle(r->parent))
            parent->SendMessage(WM_MEASUREITEM, static_cast<WPARAM>(r->id), reinterpret_cast<LPARAM>(&item));
        if (item.itemHeight > 0 && static_cast<int>(item.itemHeight) != itemHeight) {
            itemHeight = static_cast<int>(item.itemHeight);
            doItemsLayout();
        }
    }

protected:
    // Lists without owner draw get Qt's usual rows. Otherwise the parent's WM_DRAWITEM handler
    // draws each row into a fresh DC, given the selected, focus and disabled states and the row's
    // item data.
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        WindowRecord* r = FindRecord(hwnd_);
        if (!r || !(r->style & LVS_OWNERDRAWFIXED)) {
            QTreeWidget::drawRow(painter, option, index);
            return;
        }
        // The owner draws into a DC of the viewport's size; the row is then shown from it.
        CDC dc;
        dc.CreateCompatibleDC(nullptr);
        CBitmap surface;
        // At least 1 x 1, so a collapsed viewport still yields a bitmap.
        surface.CreateCompatibleBitmap(&dc, std::max(1, viewport()->width()), std::max(1, viewport()->height()));
        dc.SelectObject(&surface);
        dc.SelectObject(r->font ? r->font : nullptr);
        // option.rect is in viewport coordinates, the same ones the viewport-sized DC uses, so
        // rcItem needs no shifting and the same rectangle is cut out afterwards.
        QRect row = option.rect;
        UINT state = 0;
        if (selectionModel()->isSelected(index))
            state |= ODS_SELECTED;
        // The focus state needs both conditions: the row is current and the list has the keyboard
        // focus.
        if (currentIndex().row() == index.row() && hasFocus())
            state |= ODS_FOCUS;
        if (!isEnabled())
            state |= ODS_DISABLED;
        // RECT is right- and bottom-exclusive while QRect::right and bottom are inclusive, hence
        // the +1. itemData is the value SetItemData stored in column 0.
        DRAWITEMSTRUCT item{ODT_LISTVIEW,
                            static_cast<UINT>(r->id),
                            static_cast<UINT>(index.row()),
                            ODA_DRAWENTIRE,
                            state,
                            hwnd_,
                            dc.GetSafeHdc(),
                            RECT{row.left(), row.top(), row.right() + 1, row.bottom() + 1},
                            static_cast<UINT_PTR>(topLevelItem(index.row())->data(0, Qt::UserRole).toULongLong())};
        if (CWnd* parent = CWnd::FromHandle(r->parent))
            parent->SendMessage(WM_DRAWITEM, static_cast<WPARAM>(r->id), reinterpret_cast<LPARAM>(&item));
        // Only the row's own rectangle is copied back, so anything the owner drew outside it is
        // dropped.
        painter->drawImage(row.topLeft(), surface.Data()->ToImage().copy(row));
    }

    // NM_CLICK after the button goes up, with the item under the mouse (-1 below the last row).
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // The base handler runs first, so the selection already reflects the click when the parent
        // handles NM_CLICK. Other mouse buttons send nothing.
        QTreeWidget::mouseReleaseEvent(e);
        if (e->button() != Qt::LeftButton)
            return;
        QPoint at = e->position().toPoint();
        QModelIndex index = indexAt(at);
        NMITEMACTIVATE notice{};
        notice.iItem = index.isValid() ? index.row() : -1;
        notice.iSubItem = index.isValid() ? index.column() : 0;
        // The point is moved from viewport to control coordinates by the header's height: a click
        // at y 5 under a 20-pixel header reports 25, the same space GetItemRect uses.
        notice.ptAction = POINT{at.x(), at.y() + header()->height()};
        NotifyHeader(hwnd_, NM_CLICK, &notice.hdr);
    }

    // Column dividers: the control's OnNotify may refuse a resize (result 1, handled).
    bool eventFilter(QObject* object, QEvent* event) override
    {
        // Only presses and double-clicks on the header viewport are examined; everything else goes
        // to the base filter.
        if (object != header()->viewport() ||
            (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick))
            return QTreeWidget::eventFilter(object, event);
        int x = static_cast<int>(static_cast<QMouseEvent*>(event)->position().x());
        int divider = -1;
        // A press within 4 pixels of a section's right edge hits that divider, and when two edges
        // are that close the later section wins. Example: x 103, with a section ending at 100,
        // hits that section.
        for (int i = 0; i < header()->count(); ++i) {
            int edge = header()->sectionViewportPosition(i) + header()->sectionSize(i);
            if (std::abs(x - edge) <= 4)
                divider = i;
        }
        CWnd* list = CWnd::FromHandle(hwnd_);
        // Returning false lets the header handle the event, so a press away from a divider, or a
        // list without a window object, resizes or clicks as usual.
        if (divider < 0 || !list)
            return false;
        // A press begins a drag (HDN_BEGINTRACKW) and a double-click asks for auto-sizing
        // (HDN_DIVIDERDBLCLICKW); iItem is the divider's column.
        NMHEADERW notice{
            NMHDR{nullptr, 0, event->type() == QEvent::MouseButtonPress ? HDN_BEGINTRACKW : HDN_DIVIDERDBLCLICKW},
            divider, 0, nullptr};
        LRESULT result = 0;
        // The event is swallowed, and the header does nothing, only when OnNotify handled the
        // notice and set a non-zero result.
        return list->OnNotify(0, reinterpret_cast<LPARAM>(&notice), &result) && result != 0;
    }

private:
    HWND hwnd_;
};

// The frame width around the tab control's display area, used by AdjustRect.
constexpr int kTabFrame = 2;

// The tab strip at the top, the display area framed below it; pages are placed in that area.
class TabWidget : public QTabBar {
public:
    explicit TabWidget(QWidget* parent) : QTabBar(parent)
    {
        setExpanding(false);  // tabs as wide as their texts, as the tab control draws them
        setDrawBase(false);
    }
    // The strip is as tall as the first tab; with no tabs, it takes the bar's own size hint.
    int StripHeight() const { return count() ? tabRect(0).height() : sizeHint().height(); }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        {
            QStylePainter painter(this);
            QStyleOptionTabWidgetFrame frame;
            frame.initFrom(this);
            // The frame starts 2 pixels above the strip's bottom and fills the rest of the widget,
            // so the tabs' lower edge overlaps it.
            frame.rect = QRect(0, StripHeight() - 2, width(), height() - StripHeight() + 2);
            painter.drawPrimitive(QStyle::PE_FrameTabWidget, frame);
        }
        // The tabs are painted after the frame so they lie over its top edge.
        QTabBar::paintEvent(e);
    }
};

// A scroll bar as the owner sees it: each action becomes WM_HSCROLL / WM_VSCROLL (SB_LINE..., SB_PAGE...,
// SB_THUMBTRACK while dragging, SB_THUMBPOSITION at the drop, SB_ENDSCROLL when the mouse or key is let go);
// the position changes only when the owner sets it (SetScrollPos), as with the scroll bar control.
class ScrollBarWidget : public QScrollBar {
public:
    ScrollBarWidget(HWND hwnd, Qt::Orientation orientation, QWidget* parent)
        : QScrollBar(orientation, parent), hwnd_(hwnd)
    {
        // Without tracking, the value does not follow a drag; the owner hears SB_THUMBTRACK
        // through sliderMoved instead.
        setTracking(false);
        connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) { OnAction(action); });
        connect(this, &QAbstractSlider::sliderMoved, this, [this](int position) { Send(SB_THUMBTRACK, position); });
        connect(this, &QAbstractSlider::sliderReleased, this, [this] {
            // At the drop the thumb goes back to the value until the owner moves it with
            // SetScrollPos. The dropped position travels in SB_THUMBPOSITION.
            int dropped = sliderPosition();
            setSliderPosition(value());
            Send(SB_THUMBPOSITION, dropped);
        });
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // The base handler emits sliderReleased, so SB_THUMBPOSITION goes out before SB_ENDSCROLL.
        QScrollBar::mouseReleaseEvent(e);
        Send(SB_ENDSCROLL, 0);
    }
    // The keys of the scroll bar control: arrows a line, page keys a page, Home and End the ends.
    void keyPressEvent(QKeyEvent* e) override
    {
        // These keys only notify the owner; the bar itself does not move. Other keys go to the
        // base handler unchanged.
        switch (e->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            Send(SB_LINEUP, 0);
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            Send(SB_LINEDOWN, 0);
            break;
        case Qt::Key_PageUp:
            Send(SB_PAGEUP, 0);
            break;
        case Qt::Key_PageDown:
            Send(SB_PAGEDOWN, 0);
            break;
        case Qt::Key_Home:
            Send(SB_TOP, 0);
            break;
        case Qt::Key_End:
            Send(SB_BOTTOM, 0);
            break;
        default:
            QScrollBar::keyPressEvent(e);
            return;
        }
        e->accept();
    }
    void keyReleaseEvent(QKeyEvent* e) override
    {
        // Auto-repeat releases are skipped, so holding a key sends a single SB_ENDSCROLL when it
        // is let go.
        if (!e->isAutoRepeat())
            Send(SB_ENDSCROLL, 0);
    }

private:
    // Maps the slider's button and track actions to scroll codes. When actionTriggered arrives,
    // the slider position has already moved but the value has not, so resetting the position to
    // the value keeps the bar still until the owner responds. Drag moves and other actions return
    // early; sliderMoved and sliderReleased report them.
    void OnAction(int action)
    {
        UINT code = 0;
        switch (action) {
        case SliderSingleStepSub:
            code = SB_LINEUP;
            break;
        case SliderSingleStepAdd:
            code = SB_LINEDOWN;
            break;
        case SliderPageStepSub:
            code = SB_PAGEUP;
            break;
        case SliderPageStepAdd:
            code = SB_PAGEDOWN;
            break;
        case SliderToMinimum:
            code = SB_TOP;
            break;
        case SliderToMaximum:
            code = SB_BOTTOM;
            break;
        default:
            return;
        }
        setSliderPosition(value());  // the owner decides where the bar goes
        Send(code, 0);
    }
    // Sends the code to the control's parent with the position in the high word, which MAKEWPARAM
    // keeps to 16 bits, and the bar's handle as lParam. Vertical bars send WM_VSCROLL, horizontal
    // ones WM_HSCROLL.
    void Send(UINT code, int position)
    {
        WindowRecord* r = FindRecord(hwnd_);
        if (CWnd* owner = r ? CWnd::FromHandle(r->parent) : nullptr)
            owner->SendMessage(orientation() == Qt::Vertical ? WM_VSCROLL : WM_HSCROLL,
                               MAKEWPARAM(code, static_cast<unsigned>(position)), reinterpret_cast<LPARAM>(hwnd_));
    }
    HWND hwnd_;
};

// Gives every row the height the parent reported through WM_MEASUREITEM once one is known; until
// then the styled size is used.
class RowHeightDelegate : public QStyledItemDelegate {
public:
    explicit RowHeightDelegate(ListWidget* list) : QStyledItemDelegate(list), list_(list) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (list_->itemHeight > 0)
            size.setHeight(list_->itemHeight);
        return size;
    }

private:
    ListWidget* list_;
};

// A single-line edit holds one line: of text with line breaks put into it (pasted, dropped, set) it keeps
// the first line, and what stood after the caret stays, as the system's own edit does. A name or address
// that arrived with a line break would otherwise break the line-per-field files it is stored in.
class SingleLineValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Example: with "abcd" and the caret at 2, pasting "x\ny" gives "abx\nycd" and pos 5. The
    // break is at 3, before the caret, so the 2 characters from it up to the caret are removed,
    // leaving "abxcd" with the caret at 3. A break at or after the caret, as in text set whole
    // with the caret at 0, cuts everything from the break to the end.
    State validate(QString& text, int& pos) const override
    {
        // Built once and reused by every validation call.
        static const QRegularExpression lineBreak(QStringLiteral("[\r\n]"));
        const qsizetype at = text.indexOf(lineBreak);
        if (at < 0)
            return Acceptable;
        // The inserted text ends at the caret; the text before it holds no break.
        text.remove(at, (at < pos ? pos : text.size()) - at);
        // The caret is left where the cut began.
        pos = static_cast<int>(at);
        return Acceptable;
    }
};

// Cue banners hide while the edit has the focus unless asked otherwise.
class CueFilter : public QObject {
public:
    // Parented to the edit, so the filter is deleted along with it.
    CueFilter(QLineEdit* edit, QString cue, bool showFocused)
        : QObject(edit), cue_(std::move(cue)), showFocused_(showFocused)
    {
        // The cue is grey so that a hint and a typed value can be told apart.
        QPalette palette = edit->palette();
        COLORREF grey = GetSysColor(COLOR_GRAYTEXT);
        palette.setColor(QPalette::PlaceholderText, QColor(GetRValue(grey), GetGValue(grey), GetBValue(grey)));
        edit->setPalette(palette);
        // An edit that already has the focus starts without the cue unless showFocused asks for
        // it.
        edit->setPlaceholderText(showFocused_ || !edit->hasFocus() ? cue_ : QString());
    }
    bool eventFilter(QObject* object, QEvent* event) override
    {
        auto* edit = static_cast<QLineEdit*>(object);
        if (event->type() == QEvent::FocusIn && !showFocused_)
            edit->setPlaceholderText(QString());
        if (event->type() == QEvent::FocusOut)
            edit->setPlaceholderText(cue_);
        // Events always pass on to the edit; the filter only swaps the placeholder.
        return false;
    }

private:
    QString cue_;
    bool showFocused_;
};

}  // namespace

// Owner-draw buttons, statics and up-downs get kinds of their own. Every other class, including
// other button styles, is Native.
WindowKind ControlKind(const wchar_t* className, DWORD style)
{
    if (Is(className, kButtonClass) && (style & BS_TYPEMASK) == BS_OWNERDRAW)
        return WindowKind::OwnerDrawButton;
    if (Is(className, kStaticClass))
        return WindowKind::Static;
    if (Is(className, kUpDownClass))
        return WindowKind::UpDown;
    return WindowKind::Native;
}

// The C++ object for a class name; unknown names get a plain CWnd. The style is not consulted.
CWnd* MakeControlObject(const wchar_t* className, DWORD)
{
    if (Is(className, kButtonClass))
        return new CButton;
    if (Is(className, kStaticClass))
        return new CStatic;
    if (Is(className, kEditClass))
        return new CEdit;
    if (Is(className, kListViewClass))
        return new CListCtrl;
    if (Is(className, kComboBoxClass))
        return new CComboBox;
    if (Is(className, kTabClass))
        return new CTabCtrl;
    if (Is(className, kUpDownClass))
        return new CSpinButtonCtrl;
    if (Is(className, kScrollBarClass))
        return new CScrollBar;
    return new CWnd;
}

// Builds the Qt widget for a class name from the record's style and text, and hooks its signals to
// notifications. The lambdas capture the handle, not the record, so a notification after the
// window is gone finds no record and sends nothing. Unknown classes get a plain QWidget.
QWidget* MakeControlWidget(WindowRecord& record, const wchar_t* className, QWidget* parent)
{
    HWND hwnd = record.hwnd;
    DWORD style = record.style;
    QString text = QString::fromStdWString(record.text);
    if (Is(className, kButtonClass)) {
        switch (style & BS_TYPEMASK) {
        case BS_GROUPBOX:
            return new QGroupBox(text, parent);
        case BS_AUTOCHECKBOX:
        case BS_AUTORADIOBUTTON: {
            QAbstractButton* button = (style & BS_TYPEMASK) == BS_AUTOCHECKBOX
                                          ? static_cast<QAbstractButton*>(new QCheckBox(text, parent))
                                          : new QRadioButton(text, parent);
            QObject::connect(button, &QAbstractButton::clicked, [hwnd] { Notify(hwnd, BN_CLICKED); });
            return button;
        }
        default: {
            auto* button = new QPushButton(text, parent);
            // Without autoDefault, a focused push button in a dialog does not become the button
            // that Enter presses.
            button->setAutoDefault(false);
            QObject::connect(button, &QPushButton::clicked, [hwnd] { Notify(hwnd, BN_CLICKED); });
            return button;
        }
        }
    }
    if (Is(className, kEditClass)) {
        auto* edit = new QLineEdit(text, parent);
        if (style & ES_PASSWORD)
            edit->setEchoMode(QLineEdit::Password);
        if (style & ES_READONLY)
            edit->setReadOnly(true);
        // Number-only edits accept digits alone, which already rules out line breaks; other edits
        // cut text at its first line break.
        if (style & ES_NUMBER)
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        else
            edit->setValidator(new SingleLineValidator(edit));
        // textChanged fires for text set by code as well as typed text, so EN_CHANGE follows both.
        QObject::connect(edit, &QLineEdit::textChanged, [hwnd] { Notify(hwnd, EN_CHANGE); });
        return edit;
    }
    if (Is(className, kListViewClass)) {
        auto* list = new ListWidget(hwnd, parent);
        list->setItemDelegate(new RowHeightDelegate(list));
        list->setSelectionMode((style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                       : QAbstractItemView::ExtendedSelection);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->setHeaderHidden(false);
        // No columns until InsertColumn adds them.
        list->setColumnCount(0);
        // The selection mark follows the item the user clicks or moves to with the keys.
        QObject::connect(list, &QTreeWidget::currentItemChanged, [list](QTreeWidgetItem* item) {
            // The mark is kept as a widget property: -1 after DeleteAllItems, and SetSelectionMark
            // writes it directly.
            if (item)
                list->setProperty("selectionMark", list->indexOfTopLevelItem(item));
        });
        // Sends one LVN_ITEMCHANGED per row: a row selection yields an index per column, and only
        // column 0 counts. Rows that lost the selection are reported before rows that gained it.
        QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged,
                         [hwnd](const QItemSelection& selected, const QItemSelection& deselected) {
                             auto send = [hwnd](const QItemSelection& rows, UINT oldState, UINT newState) {
                                 for (const QModelIndex& index : rows.indexes()) {
                                     if (index.column() != 0)
                                         continue;
                                     NMLISTVIEW notice{};
                                     notice.iItem = index.row();
                                     notice.uOldState = oldState;
                                     notice.uNewState = newState;
                                     notice.uChanged = LVIF_STATE;
                                     NotifyHeader(hwnd, LVN_ITEMCHANGED, &notice.hdr);
                                 }
                             };
                             send(deselected, LVIS_SELECTED, 0);
                             send(selected, 0, LVIS_SELECTED);
                         });
        return list;
    }
    if (Is(className, kComboBoxClass)) {
        auto* combo = new QComboBox(parent);
        // activated fires only for the user's choices, so SetCurSel sends no CBN_SELCHANGE.
        QObject::connect(combo, QOverload<int>::of(&QComboBox::activated), [hwnd] { Notify(hwnd, CBN_SELCHANGE); });
        return combo;
    }
    if (Is(className, kTabClass)) {
        auto* tabs = new TabWidget(parent);
        QObject::connect(tabs, &QTabBar::currentChanged, [hwnd] {
            NMHDR notice{};
            NotifyHeader(hwnd, TCN_SELCHANGE, &notice);
        });
        return tabs;
    }
    if (Is(className, kScrollBarClass))
        return new ScrollBarWidget(hwnd, (style & SBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent);
    return new QWidget(parent);
}

// Paints a static into dc by its SS_ type. Etched lines and frames, one-pixel grey or black frames
// and icons are drawn directly and return early. Every other type is text on the background the
// parent chooses through WM_CTLCOLORSTATIC.
void PaintStatic(WindowRecord& record, CDC& dc)
{
    CRect area;
    record.wnd->GetClientRect(&area);
    switch (record.style & SS_TYPEMASK) {
    case SS_ETCHEDFRAME:
    case SS_ETCHEDHORZ:
    case SS_ETCHEDVERT: {
        // An etched frame draws all four sides, a horizontal line only the top edge and a vertical
        // line only the left edge of the client area.
        UINT sides = (record.style & SS_TYPEMASK) == SS_ETCHEDFRAME  ? BF_RECT
                     : (record.style & SS_TYPEMASK) == SS_ETCHEDHORZ ? BF_TOP
                                                                     : BF_LEFT;
        dc.FillSolidRect(area, GetSysColor(COLOR_BTNFACE));
        dc.DrawEdge(&area, EDGE_ETCHED, sides);
        return;
    }
    case SS_GRAYFRAME:
    case SS_BLACKFRAME: {
        dc.FillSolidRect(area, GetSysColor(COLOR_BTNFACE));
        COLORREF line = GetSysColor((record.style & SS_TYPEMASK) == SS_GRAYFRAME ? COLOR_3DSHADOW : COLOR_WINDOWTEXT);
        dc.FillSolidRect(area.left, area.top, area.Width(), 1, line);
        dc.FillSolidRect(area.left, area.bottom - 1, area.Width(), 1, line);
        dc.FillSolidRect(area.left, area.top, 1, area.Height(), line);
        dc.FillSolidRect(area.right - 1, area.top, 1, area.Height(), line);
        return;
    }
    case SS_ICON:
        dc.FillSolidRect(area, GetSysColor(COLOR_BTNFACE));
        // The big icon at the top-left, unscaled.
        dc.DrawIcon(0, 0, record.bigIcon);
        return;
    default:
        break;
    }
    dc.SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
    dc.SetBkColor(GetSysColor(COLOR_BTNFACE));
    if (record.font)
        dc.SelectObject(record.font);
    // The parent may answer WM_CTLCOLORSTATIC with a brush pointer and may set text and background
    // colours on the DC. Without a brush, the button face colour fills the background.
    CBrush* brush = nullptr;
    if (CWnd* parent = CWnd::FromHandle(record.parent))
        brush = reinterpret_cast<CBrush*>(parent->SendMessage(
            WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), reinterpret_cast<LPARAM>(record.hwnd)));
    CRect client;
    record.wnd->GetClientRect(&client);
    // The background colour the DC holds, possibly set by the parent, is restored after the fill.
    COLORREF bk = dc.GetBkColor();
    dc.FillSolidRect(client, brush ? brush->colour : GetSysColor(COLOR_BTNFACE));
    dc.SetBkColor(bk);
    UINT format = DT_NOPREFIX;
    // The low two style bits give the alignment; SS_LEFT, which is 0, adds nothing.
    if ((record.style & 0x3) == SS_CENTER)
        format |= DT_CENTER;
    if ((record.style & 0x3) == SS_RIGHT)
        format |= DT_RIGHT;
    // SS_CENTERIMAGE draws one line centred vertically; other statics wrap words. DT_NOPREFIX
    // shows & as itself.
    format |= (record.style & SS_CENTERIMAGE) ? (DT_SINGLELINE | DT_VCENTER) : DT_WORDBREAK;
    // A disabled static's text is grey, overriding any colour the parent set.
    if (!record.widget->isEnabled())
        dc.SetTextColor(GetSysColor(COLOR_GRAYTEXT));
    dc.DrawText(CString(record.text), &client, format);
}

void PaintUpDown(WindowRecord& record, CDC& dc)
{
    CRect client;
    record.wnd->GetClientRect(&client);
    dc.FillSolidRect(client, GetSysColor(COLOR_BTNFACE));
    // Each half is a button: sunken while the mouse holds it.
    CRect halves[2] = {CRect(0, 0, client.Width(), client.Height() / 2),
                       CRect(0, client.Height() / 2, client.Width(), client.Height())};
    // spinPressed is 1 for the upper half, 2 for the lower half and 0 when neither is held.
    for (int half = 0; half < 2; ++half)
        dc.DrawEdge(&halves[half], record.spinPressed == half + 1 ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    CPen pen(PS_SOLID, 1, GetSysColor(record.widget->isEnabled() ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    CPen* old = dc.SelectObject(&pen);
    // Each arrow is three lines, widening by one pixel on each side. With a height of 20, quarter
    // is 5: the upper arrow's lines lie at y 4, 5 and 6, widening downward so it points up, and
    // the lower arrow's at 16, 15 and 14, widening upward so it points down.
    int cx = client.Width() / 2, quarter = client.Height() / 4;
    for (int i = 0; i < 3; ++i) {
        dc.MoveTo(cx - i, quarter - 1 + i);
        dc.LineTo(cx + i, quarter - 1 + i);
        dc.MoveTo(cx - i, 3 * quarter + 1 - i);
        dc.LineTo(cx + i, 3 * quarter + 1 - i);
    }
    dc.SelectObject(old);
}

// Steps the position one unit and tells the parent with SB_THUMBPOSITION. The start is GetPos32,
// so a value typed into a number buddy counts. With a reversed range (lower above upper), the up
// half lowers the value: for 10 to 0, up from 5 gives 4. With UDS_WRAP a step past one end goes to
// the other (0 to 9 at 9 gives 0); otherwise SetPos32 clamps it.
void ClickUpDown(WindowRecord& record, bool up)
{
    auto* spin = static_cast<CSpinButtonCtrl*>(record.wnd);
    int low = std::min(record.lower, record.upper), high = std::max(record.lower, record.upper);
    int pos = spin->GetPos32() + ((record.lower <= record.upper) == up ? 1 : -1);
    if ((record.style & UDS_WRAP) && (pos < low || pos > high))
        pos = pos < low ? high : low;
    spin->SetPos32(pos);
    // The reported position is the stored one, after SetPos32's clamping.
    if (CWnd* parent = CWnd::FromHandle(record.parent))
        parent->SendMessage((record.style & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL,
                            MAKEWPARAM(SB_THUMBPOSITION, static_cast<unsigned>(record.pos)),
                            reinterpret_cast<LPARAM>(record.hwnd));
}

// Marks the half as pressed, makes the first step at once and starts the repeat timer. The record
// is looked up again in case the parent's handler for that first step destroyed the control.
void PressUpDown(WindowRecord& record, bool up)
{
    HWND hwnd = record.hwnd;
    record.spinPressed = up ? 1 : 2;
    ClickUpDown(record, up);
    if (WindowRecord* r = FindRecord(hwnd)) {
        // The first repeat waits kUpDownFirstRepeatMs; OnTimer then rearms with kUpDownRepeatMs.
        SetWindowTimer(hwnd, kUpDownRepeatTimer, kUpDownFirstRepeatMs);
        RequestRepaint(r->hwnd);
    }
}

void ReleaseUpDown(WindowRecord& record)
{
    // Only a pressed up-down sends SB_ENDSCROLL, so it goes out once per press.
    if (!record.spinPressed)
        return;
    record.spinPressed = 0;
    KillWindowTimer(record.hwnd, kUpDownRepeatTimer);
    RequestRepaint(record.hwnd);
    if (CWnd* parent = CWnd::FromHandle(record.parent))
        parent->SendMessage((record.style & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL,
                            MAKEWPARAM(SB_ENDSCROLL, static_cast<unsigned>(record.pos)),
                            reinterpret_cast<LPARAM>(record.hwnd));
}

// UDS_ARROWKEYS: the up and down keys in the buddy step the control.
class ArrowKeysFilter : public QObject {
public:
    // Owned by the buddy widget, so it goes away with the buddy.
    ArrowKeysFilter(HWND spin, QObject* buddy) : QObject(buddy), spin_(spin) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        int key = static_cast<QKeyEvent*>(event)->key();
        WindowRecord* r = FindRecord(spin_);
        if (!r || (key != Qt::Key_Up && key != Qt::Key_Down))
            return false;
        // Every key press steps, auto-repeats included; returning true keeps the arrow key from
        // reaching the buddy.
        ClickUpDown(*r, key == Qt::Key_Up);
        return true;
    }

private:
    HWND spin_;
};

// Records the buddy and, when its widget exists, installs the arrow-key filter and places aligned
// up-downs beside it. A null buddy only clears the record's buddy.
void AttachBuddy(WindowRecord& record, HWND buddy)
{
    record.buddy = buddy;
    WindowRecord* b = FindRecord(buddy);
    if (!b || !b->widget)
        return;
    if (record.style & UDS_ARROWKEYS)
        b->widget->installEventFilter(new ArrowKeysFilter(record.hwnd, b->widget));
    // Aligned up-downs take their place at the buddy's side; the buddy gives up that width.
    if (record.style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) {
        // Example: a buddy at x 10, 100 wide, and a 16-pixel up-down with UDS_ALIGNRIGHT: the
        // buddy shrinks to 84 and the up-down goes to x 94 at the buddy's height. With
        // UDS_ALIGNLEFT the buddy moves to x 26 and the up-down sits at x 10.
        QRect g = b->widget->geometry();
        int w = record.widget->width();
        g.setWidth(std::max(0, g.width() - w));
        if (record.style & UDS_ALIGNLEFT)
            g.moveLeft(g.left() + w);
        b->widget->setGeometry(g);
        int x = (record.style & UDS_ALIGNLEFT) ? g.left() - w : g.right() + 1;
        record.widget->setGeometry(x, g.top(), w, g.height());
    }
}

// Takes as buddy the sibling with the largest handle below its own; there is no buddy when no such
// sibling exists.
void AutoBuddy(WindowRecord& record)
{
    // The sibling made just before it.
    HWND previous = nullptr;
    for (HWND h : AllWindows()) {
        WindowRecord* r = FindRecord(h);
        if (h != record.hwnd && r && r->parent == record.parent && h < record.hwnd)
            previous = h;
    }
    if (previous)
        AttachBuddy(record, previous);
}

}  // namespace ui

using ui::FindRecord;
using ui::WidgetOf;
using ui::WindowRecord;

// ---- buttons, statics, edits --------------------------------------------------------------------------

BOOL CButton::Create(const wchar_t* text, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    // WS_CHILD is always added, whatever style the caller passes; the other Create methods do the
    // same.
    return CWnd::Create(ui::kButtonClass, text, style | WS_CHILD, rect, parent, id);
}

int CButton::GetCheck() const
{
    // Only 1 or 0: a missing widget reads as unchecked.
    return ui::OnUiThread([&]() -> int {
        auto* button = WidgetOf<QAbstractButton>(this);
        return button && button->isChecked() ? 1 : 0;
    });
}

void CButton::SetCheck(int check)
{
    ui::OnUiThread([&] {
        if (auto* button = WidgetOf<QAbstractButton>(this))
            button->setChecked(check != 0);
    });
}

BOOL CStatic::Create(const wchar_t* text, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(ui::kStaticClass, text, style | WS_CHILD, rect, parent, id);
}

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(ui::kEditClass, L"", style | WS_CHILD, rect, parent, id);
}

// Goes through the message so that DefWindowProc's clamping applies; the third argument is
// ignored.
void CEdit::SetSel(int start, int end, BOOL) { SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end); }

void CEdit::GetSel(int& start, int& end) const
{
    // The start is in the low word and the end in the high word, so positions above 65535 do not
    // survive.
    LRESULT packed = const_cast<CEdit*>(this)->SendMessage(EM_GETSEL, 0, 0);
    start = static_cast<int>(LOWORD(static_cast<uintptr_t>(packed)));
    end = static_cast<int>(HIWORD(static_cast<uintptr_t>(packed)));
}

LRESULT CEdit::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* edit = WidgetOf<QLineEdit>(this);
    if (!edit)
        return CWnd::DefWindowProc(message, wParam, lParam);
    switch (message) {
    case EM_SETSEL: {
        int length = static_cast<int>(edit->text().size());
        int start = static_cast<int>(static_cast<intptr_t>(wParam));
        int end = static_cast<int>(lParam);
        // A negative start removes the selection, as -1 does for the edit control.
        if (start < 0) {
            edit->deselect();
            return 0;
        }
        // An end of -1, or one past the text, means the end: SetSel(1, -1) on "hello" selects 4
        // characters from 1. A start past the text is pulled back to its length.
        if (end < 0 || end > length)
            end = length;
        start = std::min(start, length);
        // The caret sits at the end given second, as the edit control does.
        edit->setSelection(start, end - start);
        return 0;
    }
    case EM_GETSEL: {
        // Without a selection, both ends are the caret position.
        int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
        int end = edit->hasSelectedText() ? edit->selectionEnd() : edit->cursorPosition();
        return static_cast<LRESULT>(MAKEWPARAM(static_cast<unsigned>(start), static_cast<unsigned>(end)));
    }
    case EM_SCROLLCARET:
        // Nothing is scrolled; the message just reports success.
        return TRUE;
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

// insert replaces the selected text, if any, and leaves the caret after the new text.
void CEdit::ReplaceSel(const wchar_t* text)
{
    ui::OnUiThread([&] {
        if (auto* edit = WidgetOf<QLineEdit>(this))
            edit->insert(QString::fromWCharArray(text ? text : L""));
    });
}

// A limit of 0 sets 32767 characters.
void CEdit::SetLimitText(UINT max)
{
    ui::OnUiThread([&] {
        if (auto* edit = WidgetOf<QLineEdit>(this))
            edit->setMaxLength(max ? static_cast<int>(max) : 32767);
    });
}

BOOL CEdit::SetCueBanner(const wchar_t* text, BOOL showWhenFocused)
{
    return ui::OnUiThread([&]() -> BOOL {
        auto* edit = WidgetOf<QLineEdit>(this);
        if (!edit)
            return FALSE;
        edit->installEventFilter(new ui::CueFilter(edit, QString::fromWCharArray(text ? text : L""), showWhenFocused));
        return TRUE;
    });
}

// ---- list view ----------------------------------------------------------------------------------------

int CHeaderCtrl::GetItemCount() const
{
    return ui::OnUiThread([&]() -> int {
        auto* list = WidgetOf<QTreeWidget>(list_);
        // The header counts the columns of the list it belongs to; -1 when that list has no
        // widget.
        return list ? list->columnCount() : -1;
    });
}

// The header is bound to this list.
CListCtrl::CListCtrl() : header_(this) {}

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(ui::kListViewClass, L"", style | WS_CHILD, rect, parent, id);
}

LRESULT CListCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // A move or resize asks the parent again for the owner-draw row height.
    case WM_WINDOWPOSCHANGED:
        if (auto* list = dynamic_cast<ui::ListWidget*>(Widget()))
            list->Measure();
        return 0;
    case LVM_GETSELECTIONMARK:
        return GetSelectionMark();
    case LVM_SETSELECTIONMARK:
        return SetSelectionMark(static_cast<int>(lParam));
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

// Inserts a heading at column, clamped to the current count, and returns where it went; a negative
// column returns -1. The header labels are rebuilt with the new one in place, and each row's texts
// move one column right, copied from the last column down so none is overwritten, leaving the new
// column empty. Example: columns A and B, inserting N at 1, give A, N, B. A negative width keeps
// the default width.
int CListCtrl::InsertColumn(int column, const wchar_t* heading, int format, int width)
{
    return ui::OnUiThread([&]() -> int {
        auto* list = WidgetOf<QTreeWidget>(this);
        if (!list || column < 0)
            return -1;
        int count = list->columnCount();
        column = std::min(column, count);
        QStringList labels;
        for (int i = 0; i < count; ++i)
            labels << list->headerItem()->text(i);
        labels.insert(column, QString::fromWCharArray(heading ? heading : L""));
        list->setColumnCount(count + 1);
        list->setHeaderLabels(labels);
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = list->topLevelItem(i);
            for (int c = count; c > column; --c)
                item->setText(c, item->text(c - 1));
            item->setText(column, QString());
        }
        // Any format other than right or centre aligns left.
        Qt::Alignment align = format == LVCFMT_RIGHT    ? Qt::AlignRight
                              : format == LVCFMT_CENTER ? Qt::AlignHCenter
                                                        : Qt::AlignLeft;
        list->headerItem()->setTextAlignment(column, align | Qt::AlignVCenter);
        if (width >= 0)
            list->setColumnWidth(column, width);
        return column;
    });
}

int CListCtrl::GetColumnWidth(int column) const
{
    return ui::OnUiThread([&]() -> int {
        auto* list = WidgetOf<QTreeWidget>(this);
        // Columns past the last have width 0.
        return list && column < list->columnCount() ? list->columnWidth(column) : 0;
    });
}

BOOL CListCtrl::SetColumnWidth(int column, int width)
{
    return ui::OnUiThread([&]() -> BOOL {
        auto* list = WidgetOf<QTreeWidget>(this);
        if (!list || column < 0 || column >= list->columnCount())
            return FALSE;
        list->setColumnWidth(column, width);
        return TRUE;
    });
}

int CListCtrl::InsertItem(int item, const wchar_t* text)
{
    return ui::OnUiThread([&]() -> int {
        auto* list = WidgetOf<QTreeWidget>(this);
        if (!list || item < 0)
            return -1;
        // An index past the end appends, and the return is the index actually used. Item data
        // starts at 0 in column 0, where SetItemData and drawRow read it.
        item = std::min(item, list->topLevelItemCount());
        auto* row = new QTreeWidgetItem;
        row->setText(0, QString::fromWCharArray(text ? text : L""));
        row->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>(0));
        list->insertTopLevelItem(item, row);
        return item;
    });
}

BOOL CListCtrl::SetItemText(int item, int subItem, const wchar_t* text)
{
    return ui::OnUiThread([&]() -> BOOL {
        auto* list = WidgetOf<QTreeWidget>(this);
        QTreeWidgetItem* row = list ? list->topLevelItem(item) : nullptr;
        // Text only goes into existing columns.
        if (!row || subItem < 0 || subItem >= list->columnCount())
            return FALSE;
        row->setText(subItem, QString::fromWCharArray(text ? text : L""));
        return TRUE;
    });
}

CString CListCtrl::GetItemText(int item, int subItem) const
{
    return ui::OnUiThread([&]() -> CString {
        auto* list = WidgetOf<QTreeWidget>(this);
        QTreeWidgetItem* row = list ? list->topLevelItem(item) : nullptr;
        return row ? CString(row->text(subItem).toStdWString()) : CString();
    });
}

BOOL CListCtrl::SetItemData(int item, UINT_PTR data)
{
    return ui::OnUiThread([&]() -> BOOL {
        auto* list = WidgetOf<QTreeWidget>(this);
        QTreeWidgetItem* row = list ? list->topLevelItem(item) : nullptr;
        if (!row)
            return FALSE;
        row->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>(data));
        return TRUE;
    });
}

UINT_PTR CListCtrl::GetItemData(int item) const
{
    return ui::OnUiThread([&]() -> UINT_PTR {
        auto* list = WidgetOf<QTreeWidget>(this);
        QTreeWidgetItem* row = list ? list->topLevelItem(item) : nullptr;
        return row ? static_cast<UINT_PTR>(row->data(0, Qt::UserRole).toULongLong()) : 0;
    });
}

BOOL CListCtrl::DeleteItem(int item)
{
    return ui::OnUiThread([&]() -> BOOL {
        auto* list = WidgetOf<QTreeWidget>(this);
        QTreeWidgetItem* row = list ? list->topLevelItem(item) : nullptr;
        if (!row)
            return FALSE;
        // Deleting the item also takes it out of the list.
        delete row;
        return TRUE;
    });
}

BOOL CListCtrl::DeleteAllItems()
{
    return ui::OnUiThread([&]() -> BOOL {
        auto* list = WidgetOf<QTreeWidget>(this);
        if (!list)
            return FALSE;
        list->clear();
        // No mark once the list is empty.
        list->setProperty("selectionMark", -1);
        return TRUE;
    });
}

int CListCtrl::GetItemCount() const
{
    return ui::OnUiThread([&]() -> int {
        auto* list = WidgetOf<QTreeWidget>(this);
        return list ? list->topLevelItemCount() : 0;
    });
}

int CListCtrl::GetSelectedCount() const
{
    return ui::OnUiThread([&]() -> int {
        auto* list = WidgetOf<QTreeWidget>(this);
        return list ? static_cast<int>(list->selectedItems().size()) : 0;
    });
}

// Searches from the item after start, so -1 begins at the first item. Only LVNI_SELECTED is
// honoured; with other flags the next item is returned whatever its state.
int CListCtrl::GetNextItem(int start, UINT flags) const
{
    return ui::OnUiThread([&]() -> int {
        auto* list = WidgetOf<QTreeWidget>(this);
        if (!list)
            return -1;
        for (int i = start + 1; i < list->topLevelItemCount(); ++i)
            if (!(flags & LVNI_SELECTED) || list->topLevelItem(i)->isSelected())
                return i;
        return -1;
    });
}

UINT CListCtrl::GetItemState(int item, UINT mask) const
{
    return ui::OnUiThread([&]() -> UINT {
        auto* list = WidgetOf<QTreeWidget>(this);
        QTreeWidgetItem* row = list ? list->topLevelItem(item) : nullptr;
        if (!row)
            return 0;
        UINT state = 0;
        if (row->isSelected())
            state |= LVIS_SELECTED;
        if (list->currentItem() == row)
            state |= LVIS_FOCUSED;
        // Only the selected and focused bits exist here, filtered by mask.
        return state & mask;
    });
}

BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask)
{
    return ui::OnUiThread([&]() -> BOOL {
        auto* list = WidgetOf<QTreeWidget>(this);
        QTreeWidgetItem* row = list ? list->topLevelItem(item) : nullptr;
        if (!row)
            return FALSE;
        // The focus bit moves the current item without touching the selection; clearing it does
        // nothing.
        if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED))
            list->setCurrentItem(row, 0, QItemSelectionModel::NoUpdate);
        if (mask & LVIS_SELECTED)
            row->setSelected((state & LVIS_SELECTED) != 0);
        return TRUE;
    });
}

int CListCtrl::GetSelectionMark() const
{
    return ui::OnUiThread([&]() -> int {
        auto* list = WidgetOf<QTreeWidget>(this);
        QVariant mark = list ? list->property("selectionMark") : QVariant();
        // -1 until a mark has been set.
        return mark.isValid() ? mark.toInt() : -1;
    });
}

int CListCtrl::SetSelectionMark(int item)
{
    return ui::OnUiThread([&]() -> int {
        // Returns the previous mark, -1 when there was none.
        int old = GetSelectionMark();
        if (auto* list = WidgetOf<QTreeWidget>(this))
            list->setProperty("selectionMark", item);
        return old;
    });
}

DWORD CListCtrl::SetExtendedStyle(DWORD style)
{
    return ui::OnUiThread([&]() -> DWORD {
        WindowRecord* r = FindRecord(m_hWnd);
        if (!r)
            return 0;
        // Extended styles are only kept in the record and handed back; the old value is returned.
        DWORD old = r->exStyle;
        r->exStyle = style;
        return old;
    });
}

DWORD CListCtrl::GetExtendedStyle() const
{
    return ui::OnUiThread([&]() -> DWORD {
        WindowRecord* r = FindRecord(m_hWnd);
        return r ? r->exStyle : 0;
    });
}

BOOL CListCtrl::EnsureVisible(int item, BOOL)
{
    return ui::OnUiThread([&]() -> BOOL {
        auto* list = WidgetOf<QTreeWidget>(this);
        QTreeWidgetItem* row = list ? list->topLevelItem(item) : nullptr;
        if (!row)
            return FALSE;
        list->scrollToItem(row);
        return TRUE;
    });
}

// The row's rectangle in control coordinates, shifted down by the header's height as NM_CLICK
// points are. LVIR_LABEL gives the first column's extent; any other code gives the span from 0 to
// the total width of all columns.
BOOL CListCtrl::GetItemRect(int item, RECT* rect, int code) const
{
    return ui::OnUiThread([&]() -> BOOL {
        auto* list = WidgetOf<QTreeWidget>(this);
        QTreeWidgetItem* row = list ? list->topLevelItem(item) : nullptr;
        if (!row || !rect)
            return FALSE;
        QRect first = list->visualItemRect(row);
        int right = list->header()->length();
        int top = first.top() + list->header()->height();
        *rect = RECT{code == LVIR_LABEL ? first.left() : 0, top, code == LVIR_LABEL ? first.right() + 1 : right,
                     top + first.height()};
        return TRUE;
    });
}

BOOL CListCtrl::GetSubItemRect(int item, int subItem, int, CRect& rect) const
{
    return ui::OnUiThread([&]() -> BOOL {
        auto* list = WidgetOf<QTreeWidget>(this);
        QTreeWidgetItem* row = list ? list->topLevelItem(item) : nullptr;
        if (!row || subItem < 0 || subItem >= list->columnCount())
            return FALSE;
        // The cell's rectangle in the viewport's coordinates, with right and bottom made
        // exclusive.
        QRect cell = list->visualRect(list->model()->index(item, subItem));
        rect = CRect(cell.left(), cell.top(), cell.right() + 1, cell.bottom() + 1);
        return TRUE;
    });
}

// ---- combo box, tab, up-down, scroll bar --------------------------------------------------------------

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(ui::kComboBoxClass, L"", style | WS_CHILD, rect, parent, id);
}

int CComboBox::AddString(const wchar_t* text)
{
    return ui::OnUiThread([&]() -> int {
        auto* combo = WidgetOf<QComboBox>(this);
        if (!combo)
            return CB_ERR;
        QString s = QString::fromWCharArray(text ? text : L"");
        int index = combo->count();
        if (GetStyle() & CBS_SORT) {
            // After every item that sorts before it or equal to it, so equal strings stay in the order they
            // came; found by halving, since a box can be filled with thousands of items on the UI thread.
            int low = 0, high = combo->count();
            // Example: with apple, Banana and cherry, adding banana compares equal to Banana when
            // case is ignored, so it lands at index 2, after Banana.
            while (low < high) {
                const int middle = low + (high - low) / 2;
                if (QString::compare(combo->itemText(middle), s, Qt::CaseInsensitive) <= 0)
                    low = middle + 1;
                else
                    high = middle;
            }
            index = low;
        }
        // New items carry data 0.
        combo->insertItem(index, s, QVariant::fromValue<qulonglong>(0));
        return index;
    });
}

int CComboBox::InsertString(int index, const wchar_t* text)
{
    return ui::OnUiThread([&]() -> int {
        auto* combo = WidgetOf<QComboBox>(this);
        // An index past the end is an error, and any negative index appends: with 3 items, -1
        // inserts at 3 and 4 fails.
        if (!combo || index > combo->count())
            return CB_ERR;
        if (index < 0)
            index = combo->count();
        combo->insertItem(index, QString::fromWCharArray(text ? text : L""), QVariant::fromValue<qulonglong>(0));
        return index;
    });
}

int CComboBox::DeleteString(int index)
{
    return ui::OnUiThread([&]() -> int {
        auto* combo = WidgetOf<QComboBox>(this);
        if (!combo || index < 0 || index >= combo->count())
            return CB_ERR;
        combo->removeItem(index);
        // Returns how many items remain.
        return combo->count();
    });
}

void CComboBox::ResetContent()
{
    ui::OnUiThread([&] {
        if (auto* combo = WidgetOf<QComboBox>(this))
            combo->clear();
    });
}

int CComboBox::GetCount() const
{
    return ui::OnUiThread([&]() -> int {
        auto* combo = WidgetOf<QComboBox>(this);
        return combo ? combo->count() : CB_ERR;
    });
}

int CComboBox::GetCurSel() const
{
    return ui::OnUiThread([&]() -> int {
        auto* combo = WidgetOf<QComboBox>(this);
        return combo ? combo->currentIndex() : CB_ERR;
    });
}

int CComboBox::SetCurSel(int index)
{
    return ui::OnUiThread([&]() -> int {
        auto* combo = WidgetOf<QComboBox>(this);
        if (!combo || index >= combo->count())
            return CB_ERR;
        // A negative index clears the selection and returns CB_ERR; an index at or past the count
        // changes nothing.
        combo->setCurrentIndex(index < 0 ? -1 : index);
        return index < 0 ? CB_ERR : index;
    });
}

void CComboBox::GetLBText(int index, CString& text) const
{
    ui::OnUiThread([&] {
        auto* combo = WidgetOf<QComboBox>(this);
        // An invalid index gives an empty string.
        text =
            combo && index >= 0 && index < combo->count() ? CString(combo->itemText(index).toStdWString()) : CString();
    });
}

int CComboBox::SetItemData(int index, UINT_PTR data)
{
    return ui::OnUiThread([&]() -> int {
        auto* combo = WidgetOf<QComboBox>(this);
        if (!combo || index < 0 || index >= combo->count())
            return CB_ERR;
        combo->setItemData(index, QVariant::fromValue<qulonglong>(data));
        return 0;
    });
}

UINT_PTR CComboBox::GetItemData(int index) const
{
    return ui::OnUiThread([&]() -> UINT_PTR {
        auto* combo = WidgetOf<QComboBox>(this);
        // An invalid index returns CB_ERR as an unsigned value.
        if (!combo || index < 0 || index >= combo->count())
            return static_cast<UINT_PTR>(CB_ERR);
        return static_cast<UINT_PTR>(combo->itemData(index).toULongLong());
    });
}

BOOL CTabCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(ui::kTabClass, L"", style | WS_CHILD, rect, parent, id);
}

int CTabCtrl::InsertItem(int item, const wchar_t* text)
{
    return ui::OnUiThread([&]() -> int {
        auto* tabs = WidgetOf<QTabBar>(this);
        if (!tabs)
            return -1;
        QSignalBlocker quiet(tabs);  // inserting is not a selection change of the user
        // insertTab returns the index the tab got; an index out of range appends.
        return tabs->insertTab(item, QString::fromWCharArray(text ? text : L""));
    });
}

int CTabCtrl::GetItemCount() const
{
    return ui::OnUiThread([&]() -> int {
        auto* tabs = WidgetOf<QTabBar>(this);
        return tabs ? tabs->count() : 0;
    });
}

int CTabCtrl::GetCurSel() const
{
    return ui::OnUiThread([&]() -> int {
        auto* tabs = WidgetOf<QTabBar>(this);
        return tabs ? tabs->currentIndex() : -1;
    });
}

int CTabCtrl::SetCurSel(int item)
{
    return ui::OnUiThread([&]() -> int {
        auto* tabs = WidgetOf<QTabBar>(this);
        // Returns the previous selection; an invalid index changes nothing and returns -1.
        if (!tabs || item < 0 || item >= tabs->count())
            return -1;
        int old = tabs->currentIndex();
        QSignalBlocker quiet(tabs);  // TCN_SELCHANGE reports the user's changes only
        tabs->setCurrentIndex(item);
        return old;
    });
}

BOOL CTabCtrl::DeleteAllItems()
{
    return ui::OnUiThread([&]() -> BOOL {
        auto* tabs = WidgetOf<QTabBar>(this);
        if (!tabs)
            return FALSE;
        QSignalBlocker quiet(tabs);
        // Signals stay blocked, so emptying the bar sends no TCN_SELCHANGE.
        while (tabs->count())
            tabs->removeTab(0);
        return TRUE;
    });
}

BOOL CSpinButtonCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(ui::kUpDownClass, L"", style | WS_CHILD, rect, parent, id);
}

CWnd* CSpinButtonCtrl::SetBuddy(CWnd* buddy)
{
    return ui::OnUiThread([&]() -> CWnd* {
        WindowRecord* r = FindRecord(m_hWnd);
        if (!r)
            return nullptr;
        // Returns the previous buddy's window object.
        CWnd* old = CWnd::FromHandle(r->buddy);
        ui::AttachBuddy(*r, buddy ? buddy->GetSafeHwnd() : nullptr);
        return old;
    });
}

void CSpinButtonCtrl::SetRange32(int lower, int upper)
{
    ui::OnUiThread([&] {
        // Kept as given, so lower may exceed upper; the position is not clamped until it next
        // changes.
        if (WindowRecord* r = FindRecord(m_hWnd))
            r->lower = lower, r->upper = upper;
    });
}

void CSpinButtonCtrl::GetRange32(int& lower, int& upper) const
{
    ui::OnUiThread([&] {
        WindowRecord* r = FindRecord(m_hWnd);
        lower = r ? r->lower : 0;
        upper = r ? r->upper : 0;
    });
}

int CSpinButtonCtrl::SetPos32(int pos)
{
    return ui::OnUiThread([&]() -> int {
        WindowRecord* r = FindRecord(m_hWnd);
        if (!r)
            return 0;
        int low = std::min(r->lower, r->upper), high = std::max(r->lower, r->upper);
        int old = r->pos;
        // Example: with a range of 0 to 100, SetPos32(150) stores 100 and returns the old
        // position.
        r->pos = std::clamp(pos, low, high);
        if (CWnd* buddy = CWnd::FromHandle(r->buddy); buddy && (r->style & UDS_SETBUDDYINT)) {
            // With UDS_SETBUDDYINT the buddy shows the number with a comma every three digits
            // unless UDS_NOTHOUSANDS is set: 1234567 becomes 1,234,567, with commas inserted from
            // the right at 4, then 1. The absolute value is taken in long long, so INT_MIN negates
            // without overflow.
            std::wstring digits = std::to_wstring(std::abs(static_cast<long long>(r->pos)));
            if (!(r->style & UDS_NOTHOUSANDS))
                for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
                    digits.insert(static_cast<size_t>(at), 1, L',');
            buddy->SetWindowText(((r->pos < 0 ? L"-" : L"") + digits).c_str());
        }
        return old;
    });
}

int CSpinButtonCtrl::GetPos32() const
{
    return ui::OnUiThread([&]() -> int {
        WindowRecord* r = FindRecord(m_hWnd);
        if (!r)
            return 0;
        CWnd* buddy = CWnd::FromHandle(r->buddy);
        // Without a number buddy, the stored position is returned. Otherwise the buddy's text is
        // read back: commas dropped, parsed as decimal and clamped to the range, so "1,234" reads
        // 1234 and text that is not a number reads 0 before clamping.
        if (!buddy || !(r->style & UDS_SETBUDDYINT))
            return r->pos;
        CString text;
        buddy->GetWindowText(text);
        std::wstring digits = text.c_str();
        std::erase(digits, L',');
        long value = std::wcstol(digits.c_str(), nullptr, 10);
        int low = std::min(r->lower, r->upper), high = std::max(r->lower, r->upper);
        return static_cast<int>(std::clamp<long>(value, low, high));
    });
}

LRESULT CSpinButtonCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case UDM_SETRANGE32:
        SetRange32(static_cast<int>(static_cast<intptr_t>(wParam)), static_cast<int>(lParam));
        return 0;
    case UDM_GETRANGE32: {
        int lower = 0, upper = 0;
        GetRange32(lower, upper);
        // Null out-pointers are skipped.
        if (wParam)
            *reinterpret_cast<int*>(wParam) = lower;
        if (lParam)
            *reinterpret_cast<int*>(lParam) = upper;
        return 0;
    }
    case UDM_SETPOS32:
        return SetPos32(static_cast<int>(lParam));
    case UDM_GETPOS32:
        return GetPos32();
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

// While a half is held, each repeat-timer tick steps once more and rearms the timer at the repeat
// rate. Other timers, or ticks after release, go to CWnd.
void CSpinButtonCtrl::OnTimer(UINT_PTR id)
{
    WindowRecord* r = FindRecord(m_hWnd);
    if (id != ui::kUpDownRepeatTimer || !r || !r->spinPressed)
        return CWnd::OnTimer(id);
    ui::ClickUpDown(*r, r->spinPressed == 1);
    ui::SetWindowTimer(m_hWnd, ui::kUpDownRepeatTimer, ui::kUpDownRepeatMs);
}

BOOL CScrollBar::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(ui::kScrollBarClass, L"", style | WS_CHILD, rect, parent, id);
}

void CScrollBar::SetScrollRange(int min, int max, BOOL)
{
    // The redraw flag is ignored.
    ui::OnUiThread([&] {
        if (auto* bar = WidgetOf<QScrollBar>(this))
            bar->setRange(min, max);
    });
}

void CScrollBar::GetScrollRange(int* min, int* max) const
{
    ui::OnUiThread([&] {
        auto* bar = WidgetOf<QScrollBar>(this);
        if (min)
            *min = bar ? bar->minimum() : 0;
        if (max)
            *max = bar ? bar->maximum() : 0;
    });
}

int CScrollBar::SetScrollPos(int pos, BOOL)
{
    return ui::OnUiThread([&]() -> int {
        auto* bar = WidgetOf<QScrollBar>(this);
        if (!bar)
            return 0;
        int old = bar->value();
        // setValue keeps the position within the range; the old position is returned.
        bar->setValue(pos);
        return old;
    });
}

int CScrollBar::GetScrollPos() const
{
    return ui::OnUiThread([&]() -> int {
        auto* bar = WidgetOf<QScrollBar>(this);
        return bar ? bar->value() : 0;
    });
}

BOOL CScrollBar::SetScrollInfo(const SCROLLINFO* info, BOOL)
{
    return ui::OnUiThread([&]() -> BOOL {
        auto* bar = WidgetOf<QScrollBar>(this);
        if (!bar || !info)
            return FALSE;
        // The range is set before the position, so a new position is checked against the new
        // range.
        if (info->fMask & SIF_RANGE)
            bar->setRange(info->nMin, info->nMax);
        if (info->fMask & SIF_PAGE)
            bar->setPageStep(static_cast<int>(info->nPage));
        if (info->fMask & SIF_POS)
            bar->setValue(info->nPos);
        return TRUE;
    });
}

BOOL CScrollBar::GetScrollInfo(SCROLLINFO* info, UINT mask) const
{
    return ui::OnUiThread([&]() -> BOOL {
        auto* bar = WidgetOf<QScrollBar>(this);
        if (!bar || !info)
            return FALSE;
        info->fMask = mask;
        if (mask & SIF_RANGE)
            info->nMin = bar->minimum(), info->nMax = bar->maximum();
        if (mask & SIF_PAGE)
            info->nPage = static_cast<UINT>(bar->pageStep());
        if (mask & SIF_POS)
            info->nPos = bar->value();
        // The track position is where the thumb is being dragged; it differs from nPos during a
        // drag, since the bar does not track.
        if (mask & SIF_TRACKPOS)
            info->nTrackPos = bar->sliderPosition();
        return TRUE;
    });
}

HICON CStatic::SetIcon(HICON icon)
{
    HICON old = CWnd::SetIcon(icon, TRUE);
    // Repaints so the static shows the new icon.
    Invalidate();
    return old;
}

HICON CStatic::GetIcon() const { return CWnd::GetIcon(TRUE); }

// Converts between the tab control's window rectangle and its display area. With larger FALSE the
// rectangle shrinks by 2 pixels on the left, right and bottom and by the strip height plus 2 at
// the top, so 0,0,200,100 with a 24-pixel strip becomes 2,26,198,98. With larger TRUE the same
// amounts are added back.
void CTabCtrl::AdjustRect(BOOL larger, RECT* rect)
{
    ui::OnUiThread([&] {
        auto* tabs = dynamic_cast<ui::TabWidget*>(Widget());
        if (!tabs || !rect)
            return;
        // The strip above, a 2-pixel frame around (the display area starts 2 pixels below the strip).
        int sign = larger ? -1 : 1;
        rect->left += sign * ui::kTabFrame;
        rect->right -= sign * ui::kTabFrame;
        rect->bottom -= sign * ui::kTabFrame;
        rect->top += sign * (tabs->StripHeight() + ui::kTabFrame);
    });
}

LRESULT CTabCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case TCM_GETCURSEL:
        return GetCurSel();
    case TCM_SETCURSEL:
        // wParam carries the tab index.
        return SetCurSel(static_cast<int>(wParam));
    case TCM_ADJUSTRECT:
        AdjustRect(static_cast<BOOL>(wParam), reinterpret_cast<RECT*>(lParam));
        return 0;
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}
