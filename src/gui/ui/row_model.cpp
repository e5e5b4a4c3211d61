/*
 * Keeps list rows in a deque, each holding string cells and an optional foreground colour, and
 * reports every change through the QAbstractTableModel begin/end calls so that attached views stay
 * in step. Both append paths first call make_room, which removes rows from the front when a
 * nonzero cap would be exceeded; a cap of 0 means no limit. A separate vector holds each column's
 * title, its width in average characters and its sample string, which headerData, to_csv and
 * apply_widths read. to_csv turns the header and rows into bytes, and write_csv stores those bytes
 * in a file.
 */
#include "gui/ui/row_model.h"

#include <QBrush>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>

namespace rivulet::ui {

RowModel::RowModel(std::vector<Column> columns, std::size_t cap, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)), cap_(cap) {}

int RowModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RowModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant RowModel::data(const QModelIndex& index, int role) const {
    // Rows exist only at the top level, and a row past the end yields an empty QVariant.
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const Row& r = rows_[static_cast<std::size_t>(index.row())];
    // A row with fewer cells than there are columns shows empty text in the missing ones.
    if (role == Qt::DisplayRole) return index.column() < r.cells.size() ? r.cells[index.column()] : QString();
    // Only rows given a colour get a foreground brush; the others keep the view's default.
    if (role == Qt::ForegroundRole && r.colour) return QBrush(*r.colour);
    return {};
}

QVariant RowModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal && section >= 0 && section < static_cast<int>(columns_.size()))
        return columns_[static_cast<std::size_t>(section)].title;
    return {};
}

void RowModel::set_column(int index, const QString& title, int width_chars) {
    if (index < 0 || index >= static_cast<int>(columns_.size())) return;
    // The sample string is kept, so apply_widths can still widen the column to fit it.
    columns_[static_cast<std::size_t>(index)] = {title, width_chars, columns_[static_cast<std::size_t>(index)].sample};
    emit headerDataChanged(Qt::Horizontal, index, index);
}

void RowModel::make_room(std::size_t incoming) {
    if (cap_ == 0 || rows_.size() + incoming <= cap_) return;
    // Example: with cap 3, 3 rows present and 1 incoming, 1 row is dropped. The min stops the
    // count from exceeding the rows actually present.
    const std::size_t drop = std::min(rows_.size(), rows_.size() + incoming - cap_);
    if (drop == 0) return;
    beginRemoveRows({}, 0, static_cast<int>(drop) - 1);
    rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(drop));
    endRemoveRows();
}

void RowModel::append_row(QStringList cells, std::optional<QColor> colour) {
    make_room(1);
    const int at = static_cast<int>(rows_.size());
    beginInsertRows({}, at, at);
    rows_.push_back({std::move(cells), colour});
    endInsertRows();
}

void RowModel::append_rows(std::vector<QStringList> rows) {
    if (rows.empty()) return;
    // Of a batch larger than the cap, only the newest cap rows are kept. Example: cap 3 with 5
    // rows keeps the last 3; if 2 rows are already present, make_room then drops both (2 + 3 − 3 =
    // 2).
    if (cap_ != 0 && rows.size() > cap_) rows.erase(rows.begin(), rows.end() - static_cast<std::ptrdiff_t>(cap_));
    make_room(rows.size());
    const int at = static_cast<int>(rows_.size());
    beginInsertRows({}, at, at + static_cast<int>(rows.size()) - 1);
    // Rows added in a batch never carry a colour.
    for (auto& r : rows) rows_.push_back({std::move(r), std::nullopt});
    endInsertRows();
}

void RowModel::set_cell(int row, int column, const QString& text) {
    if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0) return;
    QStringList& cells = rows_[static_cast<std::size_t>(row)].cells;
    while (cells.size() <= column) cells << QString();
    cells[column] = text;
    emit dataChanged(index(row, column), index(row, column));
}

void RowModel::clear() {
    // An empty model emits no reset.
    if (rows_.empty()) return;
    beginResetModel();
    rows_.clear();
    endResetModel();
}

QString RowModel::cell(int row, int column) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
    const auto& c = rows_[static_cast<std::size_t>(row)].cells;
    return column < c.size() ? c[column] : QString();
}

QStringList RowModel::row_cells(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
    return rows_[static_cast<std::size_t>(row)].cells;
}

std::optional<QColor> RowModel::row_colour(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
    return rows_[static_cast<std::size_t>(row)].colour;
}

QByteArray RowModel::to_csv(int column_count) const {
    auto line = [&](auto&& cell_at) {
        QByteArray out;
        for (int c = 0; c < column_count; ++c) {
            if (c) out += ',';
            out += cell_at(c).left(255).toLatin1();
        }
        out += '\n';
        return out;
    };
    // The header line uses the column titles, with empty fields past the last title. Every line
    // gets the same column_count fields.
    QByteArray all = line([&](int c) { return c < static_cast<int>(columns_.size()) ? columns_[c].title : QString(); });
    for (std::size_t r = 0; r < rows_.size(); ++r)
        all += line([&](int c) { return cell(static_cast<int>(r), c); });
    return all;
}

int RowModel::write_csv(const QString& path, int column_count) const {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return -1;
    const QByteArray bytes = to_csv(column_count);
    // A short write counts as failure. The returned count does not include the header line.
    if (f.write(bytes) != bytes.size()) return -1;
    return static_cast<int>(rows_.size());
}

void RowModel::apply_widths(QTableView* view, const RowModel& model) {
    const QFontMetrics cells(view->font());
    // What a cell adds around its text (the item view's focus frame margins on both sides).
    const int cell_margin = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) + 4;
    QHeaderView* header = view->horizontalHeader();
    for (std::size_t c = 0; c < model.columns().size(); ++c) {
        const auto& col = model.columns()[c];
        const int logical = static_cast<int>(c);
        // Example: 10 chars at an average width of 7 px plus a 10 px margin gives 80 px. That
        // figure is then raised to the header's size hint and to the sample's advance plus margin.
        int width = col.width_chars * cells.averageCharWidth() + cell_margin;
        width = std::max(width, header->sectionSizeHint(logical));
        if (!col.sample.isEmpty()) width = std::max(width, cells.horizontalAdvance(col.sample) + cell_margin);
        view->setColumnWidth(logical, width);
    }
}

}  // namespace rivulet::ui
