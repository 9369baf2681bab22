// Parser set-up, entity tables, error messages and attribute-list helpers. The tables are
// searched in order and the first matching row wins, so the repeated MathML rows are inert.
#include "text/text.h"

namespace mervato {

const XmlEntity XmlEntityTable[] = {
    {"&lt;", "<"},
    {"&amp;", "&"},
    {"&gt;", ">"},
    {"&quot;", "\""},
    {"&apos;", "'"},
    {nullptr, nullptr},
};

// Replacements are UTF-8; the private-use U+E89C, U+E89E and U+E8A0 are the invisible comma,
// invisible times and function application of MathML.
const XmlEntity MathmlEntityTable[] = {
    {"&InvisibleComma;", "\xEE\xA2\x9C"},  // U+E89C
    {"&ic;", "\xEE\xA2\x9C"},  // U+E89C
    {"&InvisibleTimes;", "\xEE\xA2\x9E"},  // U+E89E
    {"&it;", "\xEE\xA2\x9E"},  // U+E89E
    {"&ApplyFunction;", "\xEE\xA2\xA0"},  // U+E8A0
    {"&af;", "\xEE\xA2\xA0"},  // U+E8A0
    {"&ImaginaryI;", "i"},  // U+0069
    {"&plus;", "+"},  // U+002B
    {"&minus;", "\xE2\x88\x92"},  // U+2212
    {"&PlusMinus;", "\xC2\xB1"},  // U+00B1
    {"&plusmn;", "\xC2\xB1"},  // U+00B1
    {"&CenterDot;", "\xC2\xB7"},  // U+00B7
    {"&ne;", "\xE2\x89\xA0"},  // U+2260
    {"&le;", "\xE2\x89\xA4"},  // U+2264
    {"&ge;", "\xE2\x89\xA5"},  // U+2265
    {"&ll;", "\xE2\x89\xAA"},  // U+226A
    {"&Gg;", "\xE2\x89\xAB"},  // U+226B
    {"&pi;", "\xCF\x80"},  // U+03C0
    {"&ExponentialE;", "e"},  // U+0065
    {"&ee;", "e"},  // U+0065
    {"&infin;", "\xE2\x88\x9E"},  // U+221E
    {"&infty;", "\xE2\x88\x9E"},  // U+221E
    {"&NotANumber;", "NaN"},
    {"&nan;", "NaN"},
    {"&part;", "\xE2\x88\x82"},  // U+2202
    {"&PartialD;", "\xE2\x88\x82"},  // U+2202
    {"&sum;", "\xE2\x88\x91"},  // U+2211
    {"&Sum;", "\xE2\x88\x91"},  // U+2211
    {"&int;", "\xE2\x88\xAB"},  // U+222B
    {"&Integral;", "\xE2\x88\xAB"},  // U+222B
    {"&Int;", "\xE2\x88\xAC"},  // U+222C
    {"&prime;", "\xE2\x80\xB2"},  // U+2032
    {"&Prime;", "\xE2\x80\xB3"},  // U+2033
    {"&prod;", "\xE2\x88\x8F"},  // U+220F
    {"&Product;", "\xE2\x88\x8F"},  // U+220F
    {"&sum;", "\xE2\x88\x91"},  // U+2211
    {"&Sum;", "\xE2\x88\x91"},  // U+2211
    {"&hellip;", "\xE2\x80\xA6"},  // U+2026
    {"&vellip;", "\xE2\x8B\xAE"},  // U+22EE
    {"&true;", "true"},
    {"&false;", "false"},
    {"&times;", "\xC3\x97"},  // U+00D7
    {"&divide;", "\xC3\xB7"},  // U+00F7
    {"&ensp;", "\xE2\x80\x82"},  // U+2002
    {"&emsp;", "\xE2\x80\x83"},  // U+2003
    {"&thinsp;", "\xE2\x80\x89"},  // U+2009
    {"&ndash;", "\xE2\x80\x93"},  // U+2013
    {"&mdash;", "\xE2\x80\x94"},  // U+2014
    {"&Vert;", "\xE2\x80\x96"},  // U+2016
    {"&ne;", "\xE2\x89\xA0"},  // U+2260
    {"&le;", "\xE2\x89\xA4"},  // U+2264
    {"&leq;", "\xE2\x89\xA4"},  // U+2264
    {"&ge;", "\xE2\x89\xA5"},  // U+2265
    {"&geq;", "\xE2\x89\xA5"},  // U+2265
    {"&OverBar;", "\xE2\x80\xBE"},  // U+203E
    {"&OverBrace;", "\xE2\x8F\x9E"},  // U+23DE
    {"&OverBracket;", "\xE2\x8E\xB4"},  // U+23B4
    {"&OverParenthesis;", "\xE2\x8F\x9C"},  // U+23DC
    {"&hat;", "^"},  // U+005E
    {"&dot;", "\xCB\x99"},  // U+02D9
    {"&DoubleDot;", "\xC2\xA8"},  // U+00A8
    {"&TripleDot;", "\xE2\x83\x9B"},  // U+20DB
    {"&DotDot;", "\xE2\x83\x9C"},  // U+20DC
    {"&LeftArrow;", "\xE2\x86\x90"},  // U+2190
    {"&RightArrow;", "\xE2\x86\x92"},  // U+2192
    {"&LeftRightArrow;", "\xE2\x86\x94"},  // U+2194
    {"&UnderBar;", "_"},  // U+005F
    {"&UnderBrace;", "\xE2\x8F\x9F"},  // U+23DF
    {"&UnderBracket;", "\xE2\x8E\xB5"},  // U+23B5
    {"&UnderParenthesis;", "\xE2\x8F\x9D"},  // U+23DD
    {"&alpha;", "\xCE\xB1"},  // U+03B1
    {"&beta;", "\xCE\xB2"},  // U+03B2
    {"&gamma;", "\xCE\xB3"},  // U+03B3
    {"&delta;", "\xCE\xB4"},  // U+03B4
    {"&epsilon;", "\xCE\xB5"},  // U+03B5
    {"&zeta;", "\xCE\xB6"},  // U+03B6
    {"&eta;", "\xCE\xB7"},  // U+03B7
    {"&theta;", "\xCE\xB8"},  // U+03B8
    {"&iota;", "\xCE\xB9"},  // U+03B9
    {"&kappa;", "\xCE\xBA"},  // U+03BA
    {"&lambda;", "\xCE\xBB"},  // U+03BB
    {"&mu;", "\xCE\xBC"},  // U+03BC
    {"&nu;", "\xCE\xBD"},  // U+03BD
    {"&xi;", "\xCE\xBE"},  // U+03BE
    {"&omicron;", "\xCE\xBF"},  // U+03BF
    {"&rho;", "\xCF\x81"},  // U+03C1
    {"&sigmav;", "\xCF\x82"},  // U+03C2
    {"&sigma;", "\xCF\x83"},  // U+03C3
    {"&tau;", "\xCF\x84"},  // U+03C4
    {"&upsilon;", "\xCF\x85"},  // U+03C5
    {"&phi;", "\xCF\x86"},  // U+03C6
    {"&chi;", "\xCF\x87"},  // U+03C7
    {"&psi;", "\xCF\x88"},  // U+03C8
    {"&omega;", "\xCF\x89"},  // U+03C9
    {"&thetav;", "\xCF\x91"},  // U+03D1
    {"&vartheta;", "\xCF\x91"},  // U+03D1
    {"&phiv;", "\xCF\x95"},  // U+03D5
    {"&varphi;", "\xCF\x95"},  // U+03D5
    {"&Gamma;", "\xCE\x93"},  // U+0393
    {"&Delta;", "\xCE\x94"},  // U+0394
    {"&Theta;", "\xCE\x98"},  // U+0398
    {"&Lambda;", "\xCE\x9B"},  // U+039B
    {"&Xi;", "\xCE\x9E"},  // U+039E
    {"&Pi;", "\xCE\xA0"},  // U+03A0
    {"&Sigma;", "\xCE\xA3"},  // U+03A3
    {"&Upsilon;", "\xCF\x92"},  // U+03D2
    {"&Phi;", "\xCE\xA6"},  // U+03A6
    {"&Psi;", "\xCE\xA8"},  // U+03A8
    {"&Omega;", "\xCE\xA9"},  // U+03A9
    {nullptr, nullptr},
};
static_assert(sizeof MathmlEntityTable / sizeof MathmlEntityTable[0] == kMathmlEntityRows + 1);

namespace {

// Messages by code; the wording is part of the interface.
constexpr const char* kMessages[] = {
    "",
    "Parsing interrupted",
    "SAX start document interrupted",
    "SAX end document interrupted",
    "SAX start element interrupted",
    "SAX end element interrupted",
    "SAX characters interrupted",
    "No read callback",
    "No buffer",
    "Not enough memory",
    "Read error",
    "Timeout",
    "Uncomplete XML tag",
    "Uncomplete CDATA",
    "Bad XML tag",
    "Bad XML attribute name",
    "XML attribute without value",
    "Uncomplete XML attribute",
    "Malformed XML comment",
    "Uncomplete XML entity",
    "Unknown XML entity",
    "Invalid literal XML entity",
    "Bad XML entity",
    "End of file",
    "No data",
    "HTTP error",
    "Unsupported XML feature",
};
static_assert(sizeof kMessages / sizeof kMessages[0] == xmlUnsupportedFeature + 1);

}  // namespace

void init_xml_parser(XmlParser* parser) {
    *parser = XmlParser{};
    parser->line = 1;
}

void set_xml_entity_table(XmlParser* parser, const XmlEntity* table) {
    parser->entities = table;
}
void set_xml_read_callback(XmlParser* parser, XmlReadCallback read) {
    parser->read = read;
}
void set_xml_read_data(XmlParser* parser, void* data) {
    parser->read_data = data;
}
void set_xml_user_data(XmlParser* parser, void* data) {
    parser->user_data = data;
}
void set_xml_start_document_callback(XmlParser* parser, XmlDocumentCallback callback) {
    parser->start_document = callback;
}
void set_xml_end_document_callback(XmlParser* parser, XmlDocumentCallback callback) {
    parser->end_document = callback;
}
void set_xml_start_element_callback(XmlParser* parser, XmlStartElementCallback callback) {
    parser->start_element = callback;
}
void set_xml_end_element_callback(XmlParser* parser, XmlEndElementCallback callback) {
    parser->end_element = callback;
}
void set_xml_characters_callback(XmlParser* parser, XmlCharactersCallback callback) {
    parser->characters = callback;
}

void set_xml_buffer(XmlParser* parser, XmlChar* buffer, int size) {
    if (size < 0) size = 0;
    parser->buffer = buffer;
    parser->text_capacity = size / 2;
    parser->name_area = buffer != nullptr ? buffer + size / 2 : nullptr;
    parser->name_capacity = size - size / 2;
    parser->fill = 0;
}

void reset_xml_parser(XmlParser* parser) {
    parser->fill = 0;
    parser->scan = 0;
    parser->line = 1;
}

const char* get_xml_error_message(const XmlParser* parser, int code, int* line) {
    if (line != nullptr) *line = parser->line;
    if (parser->error_text != nullptr) return parser->error_text;
    if (code < 0 || code > xmlUnsupportedFeature) return "";
    return kMessages[code];
}

const XmlChar* next_xml_attribute_string(const XmlChar* string) {
    while (*string != 0)
        ++string;
    return string + 1;
}

bool xml_attribute_name_is(const XmlChar* name, const char* text, bool drop_prefix) {
    if (drop_prefix) {
        const XmlChar* colon = name;
        while (*colon != 0 && *colon != ':')
            ++colon;
        if (*colon == ':') name = colon + 1;
    }
    while (*name != 0 && *name == static_cast<uint8_t>(*text)) {
        ++name;
        ++text;
    }
    return *name == 0 && *text == 0;
}

}  // namespace mervato
