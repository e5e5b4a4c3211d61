#pragma once
// The one list model behind every list of the program: string cells, an optional row colour, a
// row cap that drops the oldest row, and the list-to-file writer.
#include <QAbstractTableModel>
#include <QColor>
#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

class QTableView;

namespace rivulet::ui {

class RowModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Column {
        QString title;
        int width_chars;  // in average character widths
        // A value of the column's full length ("00/00/0000 00:00:00"): the column is never
        // narrower than it, nor than its title.
        QString sample = {};
    };

    explicit RowModel(std::vector<Column> columns, std::size_t cap = 0, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void set_column(int index, const QString& title, int width_chars);
    const std::vector<Column>& columns() const { return columns_; }
    std::size_t cap() const { return cap_; }

    // Appends rows, dropping the oldest first when the cap would be exceeded.
    void append_row(QStringList cells, std::optional<QColor> colour = std::nullopt);
    void append_rows(std::vector<QStringList> rows);
    void set_cell(int row, int column, const QString& text);
    void clear();

    QString cell(int row, int column) const;
    QStringList row_cells(int row) const;
    std::optional<QColor> row_colour(int row) const;

    // The list-to-file writer: the first `column_count` titles, then every row's cells, each line's
    // fields joined by "," and ended by "\n", nothing quoted, cells cut to 255 characters, in the
    // 8-bit code page. Returns the number of rows written, or -1 when the file can't be written.
    int write_csv(const QString& path, int column_count) const;
    QByteArray to_csv(int column_count) const;

    // Applies the columns' widths to a view (average character width of its font), widened to fit
    // each column's title and sample value.
    static void apply_widths(QTableView* view, const RowModel& model);

private:
    struct Row {
        QStringList cells;
        std::optional<QColor> colour;
    };
    void make_room(std::size_t incoming);

    std::vector<Column> columns_;
    std::size_t cap_;
    std::deque<Row> rows_;
};

}  // namespace rivulet::ui
