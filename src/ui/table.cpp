#include "ui/table.hpp"

#include "ui/text.hpp"

namespace torvane::ui {

namespace {

std::string spaces(int n) { return n > 0 ? std::string(static_cast<size_t>(n), ' ') : ""; }

std::string borderLine(const std::vector<int>& widths, std::string_view left,
                       std::string_view junction, std::string_view right, const Style& style) {
  std::string line(left);
  for (size_t i = 0; i < widths.size(); ++i) {
    if (i > 0) line += junction;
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
    texts.resize(widths.size());
    for (size_t c = 0; c < texts.size(); ++c) {
      texts[c] = row_style.Render(fit ? FitText(texts[c], widths[c]) : texts[c]);
    }
    out += cellLine(texts, widths, style.border, style.fill_rows ? &row_style : nullptr) + "\n";
  }
  out += borderLine(widths, "╰", "┴", "╯", style.border) + "\n";
  return out;
}

}  // namespace torvane::ui
