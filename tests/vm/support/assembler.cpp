// The test assembler: every word is written in host order, as the compiler writes code.
#include "assembler.h"

#include <cstring>

namespace mervato::testing {

// Lays out five header words (flag, number of locals, inputs and outputs, then 1), one word for
// each input and, with names, one record for each local. For locals {"r", "x"}, inputs {1} and one
// output, that is 0 2 1 1 1, then 1, then two records, so the code starts at word 6 + 2 *
// kImageNameWords.
Assembler Assembler::function(const std::vector<std::string>& locals,
                              const std::vector<int>& inputs, int outputs, bool names) {
    Assembler a;
    a.words_ = {static_cast<CodeWord>(names ? 0 : kImageNoNames),
                static_cast<CodeWord>(locals.size()), static_cast<CodeWord>(inputs.size()),
                static_cast<CodeWord>(outputs), 1};
    for (int input : inputs)
        a.words_.push_back(static_cast<CodeWord>(input));
    if (names) {
        for (const std::string& name : locals) {
            // A shorter name is filled up with zeros; a longer one is cut to kImageNameBytes.
            CodeWord record[kImageNameWords] = {};
            std::memcpy(record, name.data(), std::min<size_t>(name.size(), kImageNameBytes));
            a.words_.insert(a.words_.end(), record, record + kImageNameWords);
        }
    }
    a.code_start_ = a.here();
    return a;
}

Assembler& Assembler::op(Opcode opcode, const std::vector<int>& operands) {
    words_.push_back(opcode_word(opcode));
    for (int w : operands)
        words_.push_back(static_cast<CodeWord>(w));
    return *this;
}

Assembler& Assembler::real(Opcode opcode, double x) {
    // The operand follows the opcode: nops until that word starts 8 bytes.
    while ((words_.size() + 1) % 4 != 0)
        words_.push_back(0);
    words_.push_back(opcode_word(opcode));
    CodeWord w[4];
    std::memcpy(w, &x, 8);
    words_.insert(words_.end(), w, w + 4);
    return *this;
}

Assembler& Assembler::int32(Opcode opcode, uint32_t value) {
    return op(opcode, {static_cast<int>(value & 0xFFFF), static_cast<int>(value >> 16)});
}

Assembler& Assembler::int64(Opcode opcode, uint64_t value) {
    words_.push_back(opcode_word(opcode));
    // The shift binds tighter than the mask, so step k takes bits 16k to 16k + 15.
    for (int k = 0; k < 4; ++k)
        words_.push_back(static_cast<CodeWord>(value >> (16 * k) & 0xFFFF));
    return *this;
}

Assembler& Assembler::text8(Opcode opcode, const std::string& text) {
    words_.push_back(opcode_word(opcode));
    // The length counts bytes, not packed words.
    words_.push_back(static_cast<CodeWord>(text.size()));
    // Two bytes to a word, the first in the low half.
    std::vector<CodeWord> packed((text.size() + 1) / 2, 0);
    // "abc" packs to 0x6261 and 0x0063. The cast to uint8_t keeps a byte from 0x80 up from
    // spreading its sign into the other half.
    for (size_t i = 0; i < text.size(); ++i)
        packed[i / 2] |= static_cast<CodeWord>(static_cast<uint8_t>(text[i]) << (8 * (i % 2)));
    words_.insert(words_.end(), packed.begin(), packed.end());
    return *this;
}

Assembler& Assembler::text16(Opcode opcode, const std::vector<uint16_t>& chars) {
    words_.push_back(opcode_word(opcode));
    words_.push_back(static_cast<CodeWord>(chars.size()));
    for (uint16_t c : chars)
        words_.push_back(static_cast<CodeWord>(c));
    return *this;
}

Assembler& Assembler::bytes(const std::vector<uint8_t>& data) {
    const auto n = static_cast<uint32_t>(data.size());
    words_.push_back(opcode_word(Opcode::binary_data));
    words_.push_back(static_cast<CodeWord>(n & 0xFFFF));
    words_.push_back(static_cast<CodeWord>(n >> 16));
    std::vector<CodeWord> packed((data.size() + 1) / 2, 0);
    // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
    if (!data.empty()) std::memcpy(packed.data(), data.data(), data.size());
    words_.insert(words_.end(), packed.begin(), packed.end());
    return *this;
}

Assembler& Assembler::ext(int opcode, int nargin, int nargout) {
    words_.insert(words_.end(), {static_cast<CodeWord>(opcode), static_cast<CodeWord>(nargin),
                                 static_cast<CodeWord>(nargout)});
    return *this;
}

Assembler& Assembler::append(const std::vector<CodeWord>& code) {
    words_.insert(words_.end(), code.begin(), code.end());
    return *this;
}

// The body must be another assembler, because a vector cannot insert a range of itself. Its words
// are copied as they stand: a double literal in the body stays aligned only where the copy is
// shifted by a multiple of four words.
Assembler& Assembler::repeat(const Assembler& body, int n) {
    for (int k = 0; k < n; ++k)
        words_.insert(words_.end(), body.words_.begin() + body.code_start_, body.words_.end());
    return *this;
}

}  // namespace mervato::testing
