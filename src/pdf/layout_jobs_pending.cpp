// Stand-ins until the layout reader and its writers land: the jobs fail with a plain sentence.
#include "pdf/layout_jobs.h"

namespace tarvolin {

PdfOutcome run_to_word(ToWordItem, const PdfProgress&, const std::atomic<bool>&) {
  return Err{std::string("Word output isn't available in this build yet.")};
}

PdfOutcome pdf_to_text(ToTextItem, const PdfProgress&, const std::atomic<bool>&) {
  return Err{std::string("Text and web-page output aren't available in this build yet.")};
}

}  // namespace tarvolin
