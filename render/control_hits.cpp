// The control rules of the hit test. Only text fields are hit so far; the other controls are
// passed over.
#include "render/control_hits.h"

#include "mv/mv.h"
#include "render/element_reader.h"

namespace mervato {
namespace {

// A press selects the whole text: the editor lowers the selection's end to the text's length.
constexpr int32_t kWholeText = 32000;

bool text_field_contains(double px, double py, double left, double right, double top,
                         double bottom) {
    return left <= px && px <= right && top <= py && py < bottom;
}

}  // namespace

bool control_hit_test(const ElementView& e, ControlRun* run, double px, double py,
                      FigureEvent* ev) {
    const int32_t kind = e.kind();
    if (kind == kElementControlLayout) {
        run->across = e.int_word(4) != 0;
        return false;
    }
    if (kind != kElementTextField || run->across || !e.has(1, 7) || e.word(1) < 0) return false;
    if (!text_field_contains(px, py, e.word(4), e.word(5), e.word(6), e.word(7))) return false;
    ev->id = e.int_word(1);
    ev->nb = e.int_word(2);
    ev->valid |= FE_ID | FE_NB;
    run->text_field = e.position();
    return true;
}

void focus_text_field(MVEngineContext* ctx, int32_t instance, int32_t subplot_index,
                      int32_t position) {
    MVInstance* record = mv_find_instance(ctx, instance);
    if (record == nullptr) return;
    record->text_focus = subplot_index;
    record->text_edit[0] = position;
    record->text_edit[1] = 0;
    record->text_edit[2] = kWholeText;
}

}  // namespace mervato
