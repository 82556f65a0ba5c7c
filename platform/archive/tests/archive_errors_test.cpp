// Malformed and truncated input: each cause, and nothing read or allocated past the data.
#include "testclasses.h"

#include "base/textconv.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

// The new-class record for CTestPoint, in the layout kPointClassRecord documents in the format
// tests: the 0xFFFF tag, schema 1, a name length of 0x000A = 10, then the name. Reading it makes
// the class number 1, so an object read with it becomes number 2.
const Bytes kPointClass = B({0xFF, 0xFF, 0x01, 0x00, 0x0A, 0x00, "CTestPoint"});
// The point's two LONG fields, 1 and 2, little-endian. Together with kPointClass it makes one
// whole object.
const Bytes kPointData = B({0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00});

// One input and the CArchiveException cause its load must throw. The ownership cases use -1 for an
// input that must load.
struct MalformedCase
{
    const char* name;
    Bytes bytes;
    int cause;
};

// Reads two objects, so that cases built from one object followed by a tag reach the second read.
// If the second read throws, the first object is freed before the exception goes on, which keeps
// LiveTestObjects empty.
void ReadTwoObjects(CArchive& ar)
{
    CObject* a = nullptr;
    CObject* b = nullptr;
    try {
        ar >> a >> b;
    } catch (...) {
        delete a;
        throw;
    }
    delete a;
    // A back reference makes b the same object as a, which has just been deleted.
    if (b != a)
        delete b;
}

TEST(ArchiveMalformed, ObjectRecordsThrowTheirCause)
{
    // Each case stops at a different check. "class reference to an object" reads class 1 and
    // object 2, then 0x8002, a class reference to number 2, which is an object. "object reference
    // to a class" reads 0x0001, an object reference to class 1. "class name with a NUL inside"
    // declares 11 bytes, so the NUL is part of the name and no class matches. In the big cases
    // 0xFF 0x7F is the escape that a DWORD follows, and "cut inside a big tag" leaves only one
    // byte of that DWORD.
    const MalformedCase cases[] = {
        {"empty data", {}, CArchiveException::endOfFile},
        {"cut inside the tag", B({0xFF}), CArchiveException::endOfFile},
        {"cut inside the class record", B({0xFF, 0xFF, 0x01, 0x00}), CArchiveException::endOfFile},
        {"cut inside the class name", B({0xFF, 0xFF, 0x01, 0x00, 0x0A, 0x00, "CTest"}),
         CArchiveException::endOfFile},
        {"cut inside the object data", Concat({kPointClass, B({0x01, 0x00})}), CArchiveException::endOfFile},
        {"cut inside a big tag", B({0xFF, 0x7F, 0x01}), CArchiveException::endOfFile},
        {"unknown class name", B({0xFF, 0xFF, 0x00, 0x00, 0x0C, 0x00, "CNoSuchClass"}),
         CArchiveException::badClass},
        {"class name longer than any class",
         Concat({B({0xFF, 0xFF, 0x00, 0x00, 0x40, 0x00}), Repeat('C', 64)}), CArchiveException::badClass},
        {"class name with a NUL inside", B({0xFF, 0xFF, 0x01, 0x00, 0x0B, 0x00, "CTestPoint", 0x00}),
         CArchiveException::badClass},
        {"class without a factory", B({0xFF, 0xFF, 0xFF, 0xFF, 0x0C, 0x00, "CTestDynamic"}),
         CArchiveException::badClass},
        {"creatable class that is not serialisable",
         B({0xFF, 0xFF, 0xFF, 0xFF, 0x0E, 0x00, "CTestDyncreate"}), CArchiveException::badClass},
        {"wrong schema", B({0xFF, 0xFF, 0x02, 0x00, 0x0A, 0x00, "CTestPoint"}), CArchiveException::badSchema},
        {"schema 0x8000", B({0xFF, 0xFF, 0x00, 0x80, 0x0A, 0x00, "CTestPoint"}),
         CArchiveException::badSchema},
        {"reference to nothing", B({0x05, 0x00}), CArchiveException::badIndex},
        {"class reference to nothing", B({0x01, 0x80}), CArchiveException::badIndex},
        {"class reference zero", B({0x00, 0x80}), CArchiveException::badIndex},
        {"class reference to an object", Concat({kPointClass, kPointData, B({0x02, 0x80})}),
         CArchiveException::badIndex},
        {"object reference to a class", Concat({kPointClass, kPointData, B({0x01, 0x00})}),
         CArchiveException::badIndex},
        {"big class reference zero", B({0xFF, 0x7F, 0x00, 0x00, 0x00, 0x80}), CArchiveException::badIndex},
        {"big class reference to nothing", B({0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF}),
         CArchiveException::badIndex},
        {"big object reference to nothing", B({0xFF, 0x7F, 0x00, 0x00, 0x01, 0x00}),
         CArchiveException::badIndex},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The input is printed in hex, so a failing case shows its exact bytes.
        EXPECT_EQ(LoadCause(c.bytes, ReadTwoObjects), c.cause) << Hex(c.bytes);
        // Whatever the archive built before the throw must be gone by now: no test object may
        // outlive a refused load.
        EXPECT_TRUE(LiveTestObjects().empty());
        DeleteLiveTestObjects();
    }
}

// The class asked for is checked against the record's class before any object is built, so a wrong
// class leaves nothing to free.
TEST(ArchiveMalformed, RequestedClassRefusesOthersBeforeCreatingThem)
{
    Bytes point = Concat({kPointClass, kPointData});
    // A CTestPoint where a CTestNode is asked for.
    EXPECT_EQ(LoadCause(point,
                        [](CArchive& ar) {
                            CTestNode* node = nullptr;
                            ar >> node;
                            delete node;
                        }),
              CArchiveException::badClass);
    EXPECT_TRUE(LiveTestObjects().empty());
    // A reference to a CTestPoint where a CTestDerivedPoint is asked for.
    EXPECT_EQ(LoadCause(Concat({point, B({0x02, 0x00})}),
                        [](CArchive& ar) {
                            // Object 2, a CTestPoint, read as the class it has. From here the
                            // lambda owns it and must free it if the next read fails.
                            CObject* first = ar.ReadObject(RUNTIME_CLASS(CTestPoint));
                            try {
                                // The following 0x0002 is a back reference to that CTestPoint,
                                // which is not a CTestDerivedPoint. So references are refused by
                                // class too, not only new objects.
                                ar.ReadObject(RUNTIME_CLASS(CTestDerivedPoint));
                            } catch (...) {
                                delete first;
                                throw;
                            }
                        }),
              CArchiveException::badClass);
    EXPECT_TRUE(LiveTestObjects().empty());
    // The base class accepts the derived one.
    CTestPoint* loaded = nullptr;
    // The derived record has a 0x11 = 17-byte name and, after the two LONGs, one more byte for
    // m_extra. Asking for a CTestPoint accepts it because the class derives from CTestPoint.
    LoadBytes(Concat({B({0xFF, 0xFF, 0x01, 0x00, 0x11, 0x00, "CTestDerivedPoint"}), kPointData, B({0x05})}),
              [&](CArchive& ar) { ar >> loaded; });
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(static_cast<CTestDerivedPoint*>(loaded)->m_extra, 5);
    delete loaded;
}

// Records that own what they read get each object once; pointers that only refer get no new
// object. A file that breaks either is refused before anything has two owners or none.
TEST(ArchiveMalformed, OwnershipOfLoadedObjectsIsKept)
{
    const Bytes ownedArray = B({0xFF, 0xFF, 0x01, 0x00, 0x0F, 0x00, "CTestOwnedArray"});
    const Bytes nodeClass = B({0xFF, 0xFF, 0x02, 0x00, 0x09, 0x00, "CTestNode"});
    // The cases use the numbering of the format tests. In "owned array lists itself" the array is
    // object 2, and its one element 0x0002 is the array itself. In "node's child refers back to
    // the node" the node (object 2) has an empty name, a count of one and the child 0x0002. In the
    // last case the array (2) holds the point (class 3, object 4) and a node (class 5, object 6)
    // whose peer 0x0004 is that point.
    const MalformedCase cases[] = {
        // An owning array whose first element is an empty array of its class (object 3) and
        // whose second element refers back to it: read as the framework does, the outer array
        // owns the inner one twice and deletes it twice.
        {"owned array lists one element twice (29 bytes)",
         Concat({ownedArray, B({0x02, 0x00, 0x01, 0x80, 0x00, 0x00, 0x03, 0x00})}),
         CArchiveException::badIndex},
        {"owned array lists itself", Concat({ownedArray, B({0x01, 0x00, 0x02, 0x00})}),
         CArchiveException::badIndex},
        {"node's child refers back to the node",
         Concat({nodeClass, B({0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00})}), CArchiveException::badIndex},
        // The peer only points at an object someone else owns: a new one would belong to nobody.
        {"node's peer is a new object", Concat({nodeClass, B({0x00, 0x00, 0x00}), kPointClass, kPointData}),
         CArchiveException::badIndex},
        {"node's peer is a new object of an unknown class",
         Concat({nodeClass, B({0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x03, 0x00, "CNo"})}),
         CArchiveException::badIndex},
        // What a writer of these forms produces loads: an owned point, then a node whose peer
        // refers to it.
        {"owned point, node referring to it",
         Concat({ownedArray, B({0x02, 0x00}), kPointClass, kPointData, nodeClass,
                 B({0x00, 0x00, 0x00, 0x04, 0x00})}),
         -1},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoadCause(c.bytes,
                            [](CArchive& ar) {
                                CObject* object = nullptr;
                                ar >> object;
                                // A load that succeeds hands back the whole tree. Deleting the
                                // root must free every object in it for the check below to pass.
                                delete object;
                            }),
                  c.cause)
            << Hex(c.bytes);
        EXPECT_TRUE(LiveTestObjects().empty());
        DeleteLiveTestObjects();
    }
    // Pins the byte count that the first case's comment gives: 21 bytes of class record plus 8 of
    // elements.
    EXPECT_EQ(cases[0].bytes.size(), 29u);
}

// The writer keeps the same rules, so it never makes a file its own reader refuses.
TEST(ArchiveMalformed, OwnershipIsKeptWhenStoring)
{
    CTestPoint point(1, 2);
    // Returns the cause of the CArchiveException a store throws, or -1 when the store finishes
    // without one.
    auto storeCause = [](const std::function<void(CArchive&)>& store) {
        try {
            StoreBytes(store);
        } catch (CArchiveException& e) {
            return e.m_cause;
        }
        return -1;
    };
    CObArray owned;
    owned.SetOwnership(ElementOwnership::owned);
    owned.Add(&point);
    owned.Add(&point);
    // An owning array cannot write one object twice. The second copy would go out as a back
    // reference, and a reader would then give the array two owners of one object.
    EXPECT_EQ(storeCause([&](CArchive& ar) { owned.Serialize(ar); }), CArchiveException::badIndex);
    owned.RemoveAt(1);
    // Here the point is written by plain << before the array, so the array's owned write of it
    // could only be a reference and is refused.
    EXPECT_EQ(storeCause([&](CArchive& ar) {
                  ar << &point;
                  owned.Serialize(ar);
              }),
              CArchiveException::badIndex);

    CObArray references;
    references.SetOwnership(ElementOwnership::references);
    references.Add(&point);
    // A referring array whose object has not been stored would have to write it as new. The reader
    // refuses such an object, because nobody would own it.
    EXPECT_EQ(storeCause([&](CArchive& ar) { references.Serialize(ar); }), CArchiveException::badIndex);
    // In the order the rules allow, the owning array writes the point in full and the referring
    // array then writes only its number.
    Bytes stored = StoreBytes([&](CArchive& ar) {
        owned.Serialize(ar);
        references.Serialize(ar);
    });
    // Serialize called directly writes no record for the arrays themselves. The bytes are count
    // 0x0001, class 1 and object 2, then count 0x0001 and the back reference 0x0002.
    EXPECT_EQ(stored, Concat({B({0x01, 0x00}), kPointClass, kPointData, B({0x01, 0x00, 0x02, 0x00})}))
        << Hex(stored);
}

// Objects nested in objects: a crafted file must not recurse without end.
Bytes NestedNodes(int depth)
{
    // The outer node: the CTestNode class record (class 1), an empty name and a child count of
    // one.
    Bytes out = B({0xFF, 0xFF, 0x02, 0x00, 0x09, 0x00, "CTestNode", 0x00, 0x01, 0x00});
    // Each middle node is the known-class reference 0x8001, an empty name and one child. Depth 3,
    // for example, gives the outer node, one middle node, the innermost, and then two null peers.
    for (int i = 1; i < depth - 1; ++i)
        out = Concat({out, B({0x01, 0x80, 0x00, 0x01, 0x00})});
    out = Concat({out, B({0x01, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00})}); // the innermost: no children, no peer
    for (int i = 1; i < depth; ++i)
        out = Concat({out, B({0x00, 0x00})}); // the peers on the way out
    return out;
}

TEST(ArchiveMalformed, NestingIsBounded)
{
    auto load = [](CArchive& ar) {
        CObject* root = nullptr;
        ar >> root;
        delete root;
    };
    // Depth 100 loads fully and depth 5000 must stop with genericException, so the nesting limit
    // lies between the two. Moving it outside that range breaks this test.
    EXPECT_EQ(LoadCause(NestedNodes(100), load), -1);
    EXPECT_EQ(LoadCause(NestedNodes(5000), load), CArchiveException::genericException);
    // The nodes already built when the limit is hit are freed as well.
    EXPECT_TRUE(LiveTestObjects().empty());
}

// Each input declares more characters or elements than follow it, and every reader must report
// endOfFile. "dword length" is 0xFF, then 0xFFFF, then the DWORD 0x40000000, with one character
// after it. "wide length counts two bytes" declares 2 UTF-16 units, which is 4 bytes, and only 3
// are there.
TEST(ArchiveMalformed, LengthsPastTheDataThrowEndOfFile)
{
    auto readString = [](CArchive& ar) {
        CString s;
        ar >> s;
    };
    auto readWide = [](CArchive& ar) {
        CStringW s;
        ar >> s;
    };
    auto readDWords = [](CArchive& ar) {
        CDWordArray a;
        a.Serialize(ar);
    };
    auto readObArray = [](CArchive& ar) {
        CObArray a;
        a.Serialize(ar);
    };
    const struct
    {
        const char* name;
        Bytes bytes;
        std::function<void(CArchive&)> load;
    } cases[] = {
        {"byte length", B({0x05, 'a', 'b'}), readString},
        {"word length", B({0xFF, 0x00, 0x10, 'a'}), readString},
        {"dword length", B({0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x40, 'a'}), readString},
        {"largest dword length", B({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), readString},
        {"wide length counts two bytes", B({0xFF, 0xFE, 0xFF, 0x02, 'a', 0x00, 'b'}), readWide},
        {"wide dword length", B({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x40}), readWide},
        {"cut inside the wide marker", B({0xFF, 0xFE}), readWide},
        {"dword array count", B({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F, 0x01, 0x00, 0x00, 0x00}), readDWords},
        {"object array count", B({0xFF, 0xFF, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00}), readObArray},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoadCause(c.bytes, c.load), CArchiveException::endOfFile);
    }
}

// Over a pipe the archive cannot know what is left: a huge length is read in steps and
// ends with the data, without allocating for the length first.
TEST(ArchiveMalformed, HugeLengthOverAPipeEndsWithTheData)
{
    std::signal(SIGPIPE, SIG_IGN); // a failed read side must not kill the writer
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Opening the read end by this path gives the CFile a descriptor of its own, so the one pipe()
    // made can be closed right after.
    std::string path = "/proc/self/fd/" + std::to_string(fds[0]);
    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead));
    ::close(fds[0]);
    // The length is 0xFF, then 0xFFFF, then the DWORD 0x7FFFFFFE, nearly 2 GiB, while only 100000
    // characters follow.
    Bytes bytes = Concat({B({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0x7F}), Repeat('x', 100000)});
    // A pipe holds only a limited amount, so the bytes are written from a second thread while the
    // reader drains them.
    std::thread writer([&] {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fds[1], bytes.data() + done, bytes.size() - done);
            // Stops once the reader has gone and the write fails. Ignoring SIGPIPE turns that
            // failure into an error return instead of ending the process.
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        ::close(fds[1]);
    });
    int cause = -1;
    try {
        CArchive ar(&file, CArchive::load);
        // Over a pipe the number of bytes left is unknown, and it is reported as all ones.
        EXPECT_EQ(ar.GetBytesLeft(), ~0ull);
        CString s;
        ar >> s;
    } catch (CArchiveException& e) {
        cause = e.m_cause;
    }
    file.Abort(); // frees a writer still blocked when the load stopped early
    writer.join();
    // The read must end where the data ends, with endOfFile rather than any other failure.
    EXPECT_EQ(cause, CArchiveException::endOfFile);
}

TEST(ArchiveMalformed, WrongDirectionThrowsReadOnlyOrWriteOnly)
{
    CMemFile file;
    {
        // Each load below must throw writeOnly on a storing archive, from single-byte reads
        // through ReadObject, ReadCount, Read and ReadString.
        CArchive storing(&file, CArchive::store);
        const std::function<void(CArchive&)> loads[] = {
            [](CArchive& ar) {
                BYTE b;
                ar >> b;
            },
            [](CArchive& ar) {
                CString s;
                ar >> s;
            },
            [](CArchive& ar) { ar.ReadObject(nullptr); },
            [](CArchive& ar) { ar.ReadCount(); },
            [](CArchive& ar) {
                char buf[4];
                ar.Read(buf, sizeof buf);
            },
            [](CArchive& ar) {
                CString s;
                ar.ReadString(s);
            },
        };
        for (const auto& load : loads) {
            try {
                load(storing);
                ADD_FAILURE() << "no exception";
            } catch (CArchiveException& e) {
                EXPECT_EQ(e.m_cause, CArchiveException::writeOnly);
            }
        }
    }
    Bytes data = B({0x01, 0x02, 0x03, 0x04});
    CMemFile input(data.data(), static_cast<UINT>(data.size()));
    CArchive loading(&input, CArchive::load);
    CTestPoint point;
    const std::function<void(CArchive&)> stores[] = {
        [](CArchive& ar) { ar << BYTE{1}; },
        [](CArchive& ar) { ar << CString("x"); },
        [&](CArchive& ar) { ar << &point; },
        [](CArchive& ar) { ar.WriteCount(1); },
        [](CArchive& ar) { ar.Write("x", 1); },
        [](CArchive& ar) { ar.WriteString("x"); },
        [](CArchive& ar) { ar.WriteClass(RUNTIME_CLASS(CTestPoint)); },
    };
    for (const auto& store : stores) {
        try {
            store(loading);
            ADD_FAILURE() << "no exception";
        } catch (CArchiveException& e) {
            EXPECT_EQ(e.m_cause, CArchiveException::readOnly);
        }
    }
    // Nothing was consumed or changed.
    DWORD d = 0;
    // The four input bytes 01 02 03 04, read little-endian, give 0x04030201. This shows that none
    // of the refused stores moved the archive.
    loading >> d;
    EXPECT_EQ(d, 0x04030201u);
}

TEST(ArchiveMalformed, StoringAClassWithoutAStoredFormIsRefused)
{
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    try {
        // CTestDynamic has no stored form, so WriteClass refuses it with badClass, as the reader
        // refuses the same class in the malformed cases.
        ar.WriteClass(RUNTIME_CLASS(CTestDynamic));
        ADD_FAILURE() << "no exception";
    } catch (CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::badClass);
    }
}

TEST(ArchiveExceptions, MessagesNameTheFileAndCut)
{
    CArchiveException e(CArchiveException::endOfFile, "/tmp/form.dfn");
    EXPECT_EQ(e.GetErrorText(), "Unexpected end of file while reading /tmp/form.dfn.");
    char small[12];
    UINT help = 7;
    // The 12-byte buffer takes the first 11 characters, "Unexpected " with its space, plus the
    // terminator. The help context is set to 0.
    EXPECT_TRUE(e.GetErrorMessage(small, sizeof small, &help));
    EXPECT_STREQ(small, "Unexpected ");
    EXPECT_EQ(help, 0u);
    // A cut never splits a character.
    CFileException f(CFileException::fileNotFound, 2, "\xC3\xA9\xC3\xA9");
    char tiny[4];
    EXPECT_TRUE(f.GetErrorMessage(tiny, sizeof tiny));
    EXPECT_STREQ(tiny, "\xC3\xA9");
    // A plain CException has no message, so GetErrorMessage returns false.
    EXPECT_FALSE(CException().GetErrorMessage(small, sizeof small));
    // Thrown by value, caught by reference to the base.
    try {
        AfxThrowArchiveException(CArchiveException::badSchema, "x");
    } catch (CException& base) {
        auto* archive = DYNAMIC_DOWNCAST(CArchiveException, &base);
        ASSERT_NE(archive, nullptr);
        // badSchema has the value 7, and the file name travels with the exception.
        EXPECT_EQ(archive->m_cause, 7);
        EXPECT_EQ(archive->m_strFileName, "x");
    }
}

} // namespace
