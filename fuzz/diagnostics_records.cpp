// The diagnostics view's replies: byte 0 picks READ_DIAGNOSTICS, GET_TASK or
// GET_RESTART_LOG_ENTRY, the rest is the record, shown as the view and its dialogs show it.
#include "fuzz_support.h"
#include "monitor/diagnostics.h"

using namespace rivulet;
using fuzz::Input;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Input in(data, size);
    switch (in.byte() % 3) {
        case 0: {
            const auto e = fuzz::decode_checked<DiagnosticEntry>(in);
            FUZZ_CHECK(e.function.size() <= 32 && e.message.size() <= 71);
            fuzz::touch_all(diagnostic_cells(e));
            (void)diagnostic_colour(e);
            break;
        }
        case 1: {
            const auto t = fuzz::decode_checked<TaskInfo>(in);
            FUZZ_CHECK(t.name.size() <= 33);
            const TaskRowTexts texts = task_row_texts(t);
            fuzz::touch(texts.stack_usage);
            fuzz::touch(texts.state);
            break;
        }
        default: {
            const auto e = fuzz::decode_checked<RestartEntry>(in);
            fuzz::touch_all(restart_cells(e));
            fuzz::touch(reset_cause_text(e.cause));
            break;
        }
    }
    return 0;
}
