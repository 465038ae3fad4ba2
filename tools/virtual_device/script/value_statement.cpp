// `value`, a rule's `when`, and the steps that change the state: `set`,
// `add` and `error`.
#include <cstdlib>

#include "script_reading.h"

namespace {

// A whole number from 0 to kMaxValueNumber.
bool Whole(const std::string &word, uint64_t *n)
{
    if (word.empty() || word.size() > 18 || word.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *n = std::strtoull(word.c_str(), nullptr, 10);
    return true;
}

const char *const kWholeRange = "a whole number from 0 to 999999999999999999";

// `from LOW to HIGH`, after `from`.
std::string ParseRange(Line &line, uint64_t *low, uint64_t *high)
{
    if (!Whole(line.Next(), low) || !line.Take("to") || !Whole(line.Next(), high))
        return std::string("'from' takes 'from LOW to HIGH', each ") + kWholeRange;
    if (*low > *high)
        return "'from LOW to HIGH' needs LOW no greater than HIGH";
    return "";
}

// A number or `text "..."` for value, into *setting.
std::string ParseSetting(Line &line, const Value &value, Setting *setting)
{
    if (value.isText) {
        if (!line.Take("text") || !line.NextText(&setting->text))
            return "'" + value.name + "' is a text: it takes text \"...\"";
        return "";
    }
    if (!Whole(line.Next(), &setting->number))
        return "'" + value.name + "' is a number: it takes " + kWholeRange;
    if (value.ranged && (setting->number < value.low || setting->number > value.high))
        return std::to_string(setting->number) + " is outside '" + value.name + "' (from " + std::to_string(value.low) +
               " to " + std::to_string(value.high) + ")";
    return "";
}

} // namespace

std::string ParseValue(Line &line, Reading *reading, int number)
{
    Value value;
    value.line = number;
    value.name = line.Next();
    if (!IsName(value.name))
        return "a value's name is letters, digits, '_' and '-', starting with a letter: found " + Quoted(value.name);
    for (const Value &other : reading->script.values)
        if (other.name == value.name)
            return "a second value named '" + value.name + "': line " + std::to_string(other.line) +
                   " already defined it";
    if (line.Take("text")) {
        value.isText = true;
        if (!line.NextText(&value.text))
            return "'text' takes a text in double quotes, such as text \"IDLE\": found " + Quoted(line.Peek());
        reading->script.values.push_back(value);
        return "";
    }
    if (!Whole(line.Next(), &value.number))
        return std::string("expected 'value NAME N [from LOW to HIGH]' or 'value NAME text \"...\"', N ") +
               kWholeRange;
    if (line.Take("from")) {
        value.ranged = true;
        const std::string bad = ParseRange(line, &value.low, &value.high);
        if (!bad.empty())
            return bad;
        if (value.number < value.low || value.number > value.high)
            return "the default " + std::to_string(value.number) + " is outside the value's range";
    }
    reading->script.values.push_back(value);
    return "";
}

int ValueOf(const std::string &name, const Reading &reading, bool text, std::string *bad)
{
    const std::vector<Value> &values = reading.script.values;
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i].name != name)
            continue;
        if (values[i].isText != text) {
            *bad = "'" + name + "' is a " + (values[i].isText ? "text" : "number") + ", not a " +
                   (text ? "text" : "number");
            return -1;
        }
        return int(i);
    }
    *bad = Quoted(name) + ": no value of that name is defined above this line";
    return -1;
}

std::string ParseWhen(Line &line, const Reading &reading, Rule *rule)
{
    while (line.Take("when")) {
        const std::string name = line.Next();
        const bool range = line.Peek() == "from";
        if (!range && !line.Take("is"))
            return "'when' takes 'when NAME is N', 'when NAME is text \"...\"' or 'when NAME from LOW to HIGH'";
        const bool text = !range && line.Peek() == "text";
        std::string bad;
        Condition condition;
        condition.value = ValueOf(name, reading, text, &bad);
        if (condition.value < 0)
            return bad;
        condition.range = range;
        if (range) {
            line.Next();
            bad = ParseRange(line, &condition.low, &condition.high);
        } else {
            Setting setting;
            Value unranged = reading.script.values[size_t(condition.value)];
            unranged.ranged = false; // `is` may name a number outside the range: it never holds
            bad = ParseSetting(line, unranged, &setting);
            condition.low = condition.high = setting.number;
            condition.text = setting.text;
        }
        if (!bad.empty())
            return bad;
        rule->when.push_back(condition);
    }
    return "";
}

bool IsStateStep(const std::string &word)
{
    return word == "set" || word == "add" || word == "error";
}

std::string ParseStateStep(Line &line, Reading *reading, Step *step)
{
    const std::string verb = line.Next();
    if (verb == "error") {
        step->action = Action::PushError;
        const std::string bad = ParseBytes(line, &step->setting.text);
        if (!bad.empty())
            return bad;
        if (step->setting.text.empty())
            return "'error' takes the error's bytes or text, such as error text \"-222,Data out of range\"";
        return "";
    }
    const std::string name = line.Next();
    const std::vector<Value> &values = reading->script.values;
    std::string bad;
    if (verb == "add") {
        step->action = Action::Add;
        step->value = ValueOf(name, *reading, false, &bad);
        if (step->value < 0)
            return bad;
        if (!Whole(line.Next(), &step->setting.number) || step->setting.number == 0)
            return std::string("'add' takes 'add NAME N', N from 1 to 999999999999999999");
        return "";
    }
    step->action = Action::Set;
    for (size_t i = 0; i < values.size() && step->value < 0; ++i)
        if (values[i].name == name)
            step->value = int(i);
    if (step->value < 0)
        return Quoted(name) + ": no value of that name is defined above this line";
    return ParseSetting(line, values[size_t(step->value)], &step->setting);
}
