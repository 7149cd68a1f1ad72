/*
 * Lays out text tables in two forms, one framed with box lines and one with plain aligned columns.
 * Both settle a list of column widths first, shrinking it through FitColumns when a limit is
 * given, then cut each text to its column and pad it while joining the line. Padding is measured
 * with DisplayWidth, so texts may already carry escape sequences.
 */
#include "ui/table.hpp"

#include <algorithm>

#include "ui/text.hpp"

namespace torvane::ui {

namespace {

// A negative count gives no spaces, so a text wider than its column is simply not padded; cast to
// size_t it would ask for a huge string.
std::string spaces(int n) { return n > 0 ? std::string(static_cast<size_t>(n), ' ') : ""; }

std::string borderLine(const std::vector<int>& widths, std::string_view left,
                       std::string_view junction, std::string_view right, const Style& style) {
  std::string line(left);
  for (size_t i = 0; i < widths.size(); ++i) {
    if (i > 0) line += junction;
    // The 2 covers the margins cellLine puts around a text: widths 3 and 5 draw 5 and 7 dashes.
    for (int k = 0; k < widths[i] + 2; ++k) line += "─";
  }
  line += right;
  return style.Render(line);
}

// "│ text<pad> │ text<pad> │": every cell padded to its column by display width.
std::string cellLine(const std::vector<std::string>& texts, const std::vector<int>& widths,
                     const Style& border, const Style* fill) {
  std::string sep = border.Render("│");
  std::string line = sep;
  for (size_t i = 0; i < widths.size(); ++i) {
    std::string before = " ";
    std::string after = spaces(widths[i] - DisplayWidth(texts[i])) + " ";
    // The spaces are styled apart from the text, whose own reset would end a background before the
    // padding.
    if (fill != nullptr) {
      before = fill->Render(before);
      after = fill->Render(after);
    }
    line += before + texts[i] + after + sep;
  }
  return line;
}

// A line is "│" and, per column, its width plus two margins and a "│".
std::vector<int> fittedWidths(const std::vector<TableColumn>& columns,
                              const std::vector<std::string>& labels,
                              const std::vector<std::vector<std::string>>& rows, int max_width) {
  std::vector<ColumnFit> fits;
  std::vector<int> label_widths;
  for (size_t i = 0; i < columns.size(); ++i) {
    fits.push_back({columns[i].width, columns[i].rank, columns[i].keep});
    label_widths.push_back(DisplayWidth(labels[i]));
  }
  // Three columns take 1 + 9 = 10 cells of frame, so a max_width of 80 leaves 70 for the texts.
  int frame = 1 + 3 * static_cast<int>(columns.size());
  return FitColumns(fits, label_widths, rows, max_width - frame);
}

}  // namespace

std::string RenderTable(const std::vector<TableColumn>& columns,
                        const std::vector<std::vector<std::string>>& rows, const TableStyle& style,
                        int max_width) {
  std::vector<int> widths;
  std::vector<std::string> labels;
  for (const auto& c : columns) {
    widths.push_back(c.width);
    labels.push_back(style.header.Render(c.label));
  }
  const bool fit = max_width > 0;
  if (fit) {
    widths = fittedWidths(columns, labels, rows, max_width);
    for (size_t i = 0; i < labels.size(); ++i) labels[i] = FitText(labels[i], widths[i]);
  }
  std::string out = borderLine(widths, "╭", "┬", "╮", style.border) + "\n";
  out += cellLine(labels, widths, style.border, nullptr) + "\n";
  out += borderLine(widths, "├", "┼", "┤", style.border) + "\n";
  for (size_t i = 0; i < rows.size(); ++i) {
    const Style& row_style = i % 2 == 0 ? style.even : style.odd;
    std::vector<std::string> texts = rows[i];
    // A short row gains empty cells and a long one loses its extras, which keeps widths[c] and
    // cellLine's texts[i] in range.
    texts.resize(widths.size());
    for (size_t c = 0; c < texts.size(); ++c) {
      texts[c] = row_style.Render(fit ? FitText(texts[c], widths[c]) : texts[c]);
    }
    out += cellLine(texts, widths, style.border, style.fill_rows ? &row_style : nullptr) + "\n";
  }
  out += borderLine(widths, "╰", "┴", "╯", style.border) + "\n";
  return out;
}

std::string RenderAligned(std::vector<std::vector<std::string>> rows, std::vector<ColumnFit> fits,
                          int room) {
  // No row may hold more cells than fits has entries, since widths is indexed by cell.
  std::vector<int> widths(fits.size(), 0);
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      widths[i] = std::max(widths[i], DisplayWidth(row[i]));
    }
  }
  if (room > 0 && !rows.empty()) {
    std::vector<int> label_widths;
    for (size_t i = 0; i < fits.size(); ++i) {
      fits[i].width = widths[i];
      // With a room, the first row needs a cell for each entry of fits.
      label_widths.push_back(DisplayWidth(rows[0][i]));
    }
    std::vector<std::vector<std::string>> body(rows.begin() + 1, rows.end());
    // Four columns have three gaps, 6 cells, so a room of 80 leaves 74.
    int gaps = 2 * static_cast<int>(fits.size() - 1);
    widths = FitColumns(fits, label_widths, body, room - gaps);
    for (auto& row : rows) {
      for (size_t i = 0; i < row.size(); ++i) row[i] = FitText(row[i], widths[i]);
    }
  }
  std::string out;
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      out += row[i];
      if (i + 1 < row.size()) out += spaces(widths[i] - DisplayWidth(row[i]) + 2);
    }
    out += "\n";
  }
  return out;
}

}  // namespace torvane::ui
