// Random edits of a document, each checked against a tree kept beside it and against a fresh
// parse of the edited text: the table of positions must always describe the text.
#include "xml.h"
#include "xml_dump.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The model of one element: what the document is expected to hold after the same edit.
struct SNode
{
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string data;   // what GetElementData gives while the node has no children
    bool empty = false; // written as <name/>
    std::vector<SNode> children;
};

// Writes the same text as xmltest::Dump without offsets, so one comparison checks the whole
// logical tree. Data shows only on a node that has no children and is not written empty.
std::string ModelDump(const SNode& node, int depth)
{
    std::string out = std::string(size_t(depth) * 2, ' ') + node.name;
    for (const auto& [name, value] : node.attributes) {
        // A reader finds the first attribute of a name.
        std::string first;
        for (const auto& [n, v] : node.attributes) {
            if (n == name) {
                first = v;
                break;
            }
        }
        // After AddAttribute repeats a name, each occurrence prints the first value of that name.
        out += " " + name + "=[" + first + "]";
    }
    out += " {" + (node.children.empty() && !node.empty ? node.data : std::string()) + "}\n";
    for (const SNode& child : node.children)
        out += ModelDump(child, depth + 1);
    return out;
}

// Uses the document's own escaping, so serialised values parse back to the model's text.
std::string Escape(const std::string& text, bool attribute)
{
    return MarkupDocument::EscapeText(text.c_str(), attribute).Str();
}

// Writes data before children; RandomNode gives a node either data or children, never both.
std::string Serialize(const SNode& node)
{
    std::string out = "<" + node.name;
    for (const auto& [name, value] : node.attributes)
        out += " " + name + "=\"" + Escape(value, true) + "\"";
    if (node.empty)
        return out + "/>";
    out += ">" + Escape(node.data, false);
    for (const SNode& child : node.children)
        out += Serialize(child);
    return out + "</" + node.name + ">";
}

// Counts the root too; the step loop uses this count to cap growth at 40 nodes.
int CountNodes(const SNode& node)
{
    int count = 1;
    for (const SNode& child : node.children)
        count += CountNodes(child);
    return count;
}

// Preorder: the root's empty path comes first, then each child index path in document order.
void CollectPaths(const SNode& node, std::vector<int>& path, std::vector<std::vector<int>>& paths)
{
    paths.push_back(path);
    for (size_t i = 0; i < node.children.size(); ++i) {
        path.push_back(int(i));
        CollectPaths(node.children[i], path, paths);
        path.pop_back();
    }
}

// Paths must come from CollectPaths on the current model in the same step.
SNode& NodeAt(SNode& root, const std::vector<int>& path)
{
    SNode* node = &root;
    for (int i : path)
        node = &node->children[size_t(i)];
    return *node;
}

// Makes the element at path the current one, with no current child.
bool Navigate(MarkupDocument& doc, const std::vector<int>& path)
{
    doc.ResetPosition();
    if (!doc.FindElement())
        return false;
    for (int i : path) {
        // Calling FindChildElement i+1 times selects the i-th child, matching the model's order.
        for (int k = 0; k <= i; ++k) {
            if (!doc.FindChildElement())
                return false;
        }
        if (!doc.EnterElement())
            return false;
    }
    return true;
}

// Leaves the index-th child as the current child; InsertChildElement and RemoveChildElement act on
// it.
bool SelectChild(MarkupDocument& doc, int index)
{
    for (int k = 0; k <= index; ++k) {
        if (!doc.FindChildElement())
            return false;
    }
    return true;
}

class CFuzz
{
public:
    explicit CFuzz(unsigned seed) : m_random(seed) {}

    // n must be at least 1, because % by zero is undefined. Callers pass a count of paths, which
    // is never empty, or checked nonempty children.
    int Below(int n) { return int(m_random() % unsigned(n)); }

    std::string Name()
    {
        static const char* names[] = {"a", "b", "item", "x1", "long_name"};
        return names[Below(5)];
    }

    std::string Value()
    {
        // Markup characters, quotes, the CDATA end marker and a tab exercise escaping in
        // attributes, text and CDATA.
        static const char* pieces[] = {"a", "Z", " ",   "&",        "<",  ">", "\"",
                                       "'", "]", "]]>", "\xC3\xA9", "\t", "0"};
        std::string value;
        // Zero to six pieces, so empty values occur, and those make empty elements.
        for (int n = Below(7); n > 0; --n)
            value += pieces[Below(13)];
        return value;
    }

    SNode RandomNode(int depth)
    {
        SNode node;
        node.name = Name();
        for (int n = Below(3); n > 0; --n)
            node.attributes.emplace_back(Name(), Value());
        // Depth stops at 2, so a sub-document has at most three levels; a third of the nodes get
        // one or two children.
        if (depth < 2 && Below(3) == 0) {
            for (int n = 1 + Below(2); n > 0; --n)
                node.children.push_back(RandomNode(depth + 1));
        } else {
            node.data = Value();
            node.empty = node.data.empty();
        }
        return node;
    }

private:
    std::mt19937 m_random;
};

// A new child of the model's node: an empty element is opened with a line break.
void ModelInsertChild(SNode& parent, size_t position, SNode child)
{
    // An element written empty takes "\r\n" as its data once it gets a child. That data shows
    // again if every child is removed later.
    if (parent.empty) {
        parent.empty = false;
        parent.data = "\r\n";
    }
    parent.children.insert(parent.children.begin() + long(position), std::move(child));
}

SNode ElementNode(const std::string& name, const std::string& value)
{
    SNode node;
    node.name = name;
    node.data = value;
    // An empty value is written as <name/>, so the node is marked empty.
    node.empty = value.empty();
    return node;
}

} // namespace

TEST(XmlFuzz, RandomEditsKeepTextAndTableInStep)
{
    // A prolog, a comment before the root and a comment inside it. Root's data is that inner
    // comment, which shows once root's children are all removed.
    const char* start =
        "<?xml version=\"1.0\"?>\r\n<!-- fuzz -->\r\n<root><!-- keep --><k x=\"1\"/></root>\r\n";
    // mt19937 with a fixed seed repeats its sequence, so a failing seed and step can be replayed.
    for (unsigned seed = 1; seed <= 12; ++seed) {
        CFuzz fuzz(seed);
        MarkupDocument doc;
        ASSERT_TRUE(doc.SetDocument(start));
        SNode model;
        model.name = "root";
        model.data = "<!-- keep -->";
        SNode k;
        k.name = "k";
        k.attributes.emplace_back("x", "1");
        k.empty = true;
        model.children.push_back(k);

        for (int step = 0; step < 250; ++step) {
            std::vector<std::vector<int>> paths;
            std::vector<int> path;
            CollectPaths(model, path, paths);
            // Picks uniformly among all elements, root included.
            const std::vector<int>& target = paths[size_t(fuzz.Below(int(paths.size())))];
            SNode& node = NodeAt(model, target);
            ASSERT_TRUE(Navigate(doc, target)) << "seed " << seed << " step " << step;
            bool crowded = CountNodes(model) > 40;
            bool deep = target.size() >= 5;
            int operation = fuzz.Below(8);
            std::string what;
            // Over 40 nodes or at depth 5 or more, the three growing operations turn into removal.
            // Values 6 and 7 always remove.
            if ((crowded || deep) && operation < 3)
                operation = 6; // remove instead of grow
            switch (operation) {
            case 0: { // append a child
                std::string name = fuzz.Name(), value = fuzz.Value();
                what = "AddChildElement " + name + " [" + value + "]";
                ASSERT_TRUE(doc.AddChildElement(name.c_str(), value.c_str())) << what;
                ModelInsertChild(node, node.children.size(), ElementNode(name, value));
                break;
            }
            case 1: { // insert a child before a chosen one
                std::string name = fuzz.Name(), value = fuzz.Value();
                size_t before = 0;
                if (!node.children.empty() && fuzz.Below(2)) {
                    before = size_t(fuzz.Below(int(node.children.size())));
                    ASSERT_TRUE(SelectChild(doc, int(before)));
                }
                what = "InsertChildElement " + name + " before " + std::to_string(before);
                ASSERT_TRUE(doc.InsertChildElement(name.c_str(), value.c_str())) << what;
                ModelInsertChild(node, before, ElementNode(name, value));
                break;
            }
            case 2: { // a sub-document, now and then with a prolog
                SNode sub = fuzz.RandomNode(0);
                std::string text = Serialize(sub);
                if (fuzz.Below(3) == 0)
                    text = "<?xml version=\"1.0\"?>\r\n" + text;
                what = "AddChildSubDocument " + text;
                ASSERT_TRUE(doc.AddChildSubDocument(text.c_str())) << what;
                ModelInsertChild(node, node.children.size(), sub);
                break;
            }
            case 3: { // a sibling after the element
                // The root has no parent to insert a sibling into. continue skips the checks,
                // since nothing changed.
                if (target.empty())
                    continue;
                std::string name = fuzz.Name(), value = fuzz.Value();
                what = "AddElement " + name;
                ASSERT_TRUE(doc.AddElement(name.c_str(), value.c_str())) << what;
                std::vector<int> parentPath(target.begin(), target.end() - 1);
                SNode& parent = NodeAt(model, parentPath);
                // The sibling goes right after the target in its parent's list.
                parent.children.insert(parent.children.begin() + target.back() + 1, ElementNode(name, value));
                break;
            }
            case 4: { // set or add an attribute
                std::string name = fuzz.Name(), value = fuzz.Value();
                // AddAttribute appends even a repeated name. SetAttribute changes the first match,
                // or appends when there is none.
                bool add = fuzz.Below(3) == 0;
                what = std::string(add ? "AddAttribute " : "SetAttribute ") + name + " [" + value + "]";
                if (add) {
                    ASSERT_TRUE(doc.AddAttribute(name.c_str(), value.c_str())) << what;
                    node.attributes.emplace_back(name, value);
                } else {
                    ASSERT_TRUE(doc.SetAttribute(name.c_str(), value.c_str())) << what;
                    bool found = false;
                    for (auto& attribute : node.attributes) {
                        if (attribute.first == name) {
                            attribute.second = value;
                            found = true;
                            break;
                        }
                    }
                    if (!found)
                        node.attributes.emplace_back(name, value);
                }
                break;
            }
            case 5: { // element data, as text or CDATA
                std::string value = fuzz.Value();
                bool cdata = fuzz.Below(2) == 0;
                what = "SetElementData [" + value + "]" + (cdata ? " cdata" : "");
                bool ok = doc.SetElementData(doc.GetElementIndex(), value.c_str(), cdata);
                // SetElementData is expected to succeed exactly when the element has no children.
                ASSERT_EQ(ok, node.children.empty()) << what;
                if (ok) {
                    node.data = value;
                    // Even an empty value clears empty, so a later child does not get the "\r\n"
                    // data.
                    node.empty = false;
                }
                break;
            }
            default: { // remove a child
                if (node.children.empty())
                    continue;
                size_t index = size_t(fuzz.Below(int(node.children.size())));
                ASSERT_TRUE(SelectChild(doc, int(index)));
                what = "RemoveChildElement " + std::to_string(index);
                ASSERT_TRUE(doc.RemoveChildElement()) << what;
                node.children.erase(node.children.begin() + long(index));
                break;
            }
            }
            // Offsets are left out here; the model has none.
            std::string logical = xmltest::Dump(doc, false);
            ASSERT_EQ(logical, ModelDump(model, 0))
                << "seed " << seed << " step " << step << ": " << what << "\n"
                << doc.GetDocument().Str();
            // With offsets included, the live table must match a fresh parse of the edited text.
            ASSERT_EQ(xmltest::DumpReparsed(doc), xmltest::Dump(doc))
                << "seed " << seed << " step " << step << ": " << what << "\n"
                << doc.GetDocument().Str();
        }
    }
}
