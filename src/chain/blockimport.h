// Importing blocks at start-up from external files in the block-file record
// format: the "-loadblock" files, then "bootstrap.dat" in the data directory.
#ifndef ZELVO_CHAIN_BLOCKIMPORT_H
#define ZELVO_CHAIN_BLOCKIMPORT_H

#include "util/serialize.h"

#include <boost/filesystem/path.hpp>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

class CBlock;

// True exactly while the import thread runs. Written only by that thread;
// read from any thread without a lock (peer message handling starts no chain
// download and asks for no announced blocks while it is set; the desktop
// interface shows that blocks are being imported).
extern std::atomic<bool> fImporting;

// How far the record search reads at a time; a window without the first
// message-start byte moves the search on by this less three, so a message start
// that straddles two windows is still found.
static constexpr unsigned int IMPORT_SCAN_WINDOW = 65536;
// The accepted record lengths: 1 to the largest block size.
static constexpr unsigned int MAX_IMPORT_RECORD_SIZE = 1000000;

// What the record reader does with each block it parses; nRecordPos is the
// offset of the record's length field (just after its message start). Returns
// true when the block was taken, and the search then resumes right after the
// record; false resumes it at the length field, inside the refused record.
using ExternalBlockHandler = std::function<bool(CBlock& block, uint64_t nRecordPos)>;

// Reads the record whose length field lies at nRecordPos: false, reading no
// block, when the length is 0 or above MAX_IMPORT_RECORD_SIZE; otherwise the
// block parsed there, true. nLengthRet receives the length. Throws the
// stream's failure at end of file or on bytes that do not parse.
bool ReadExternalBlockRecord(CAutoFile& blkdat, uint64_t nRecordPos, CBlock& block, unsigned int& nLengthRet);

// The record reader of the import: scans the whole file from its start for
// the network's message start, reads the length after it and, for a length
// from 1 to MAX_IMPORT_RECORD_SIZE, the block, which it hands to handler.
// Bytes between records are skipped; a scan window of 8 bytes or fewer ends
// the file. Checks for thread interruption before each record and while
// searching. Returns how many blocks handler took. Throws the stream's failure
// when the file ends inside a record or a record does not parse, and whatever
// handler throws. Takes no lock. The handler may read and seek the file.
unsigned int ReadExternalBlockFile(CAutoFile& blkdat, const ExternalBlockHandler& handler);

// Imports every block of an open external file with ProcessBlock (no peer),
// taking cs_main around each block only. A block whose predecessor is not
// indexed yet is put aside and processed as soon as its predecessor is
// accepted later in the same file, so the blocks of a file need not be in
// order. Closes the file on every path and logs "Loaded %i blocks from
// external file in %dms". A file that ends inside a record, or a record that
// does not parse, ends the import of that file after a log line. Returns
// whether at least one block was accepted. A thread interruption passes
// through (the file is still closed). Call it holding no lock.
bool LoadExternalBlockFile(FILE* fileIn);

// The body of the import thread, started once by start-up after the block
// index and the wallet are loaded. Named "Zelvo-loadblk". Sets fImporting for
// its whole run (also when it is interrupted), imports each of vImportFiles
// ("-loadblock", in order, each opened as given; a file that does not open is
// skipped silently), then "bootstrap.dat" of the data directory, which it moves
// to "bootstrap.dat.old" afterwards, replacing a file of that name, whatever
// the import found. A second import thread while one runs is a programming
// error that stops the program (assertion).
void ThreadImport(std::vector<boost::filesystem::path> vImportFiles);

#endif // ZELVO_CHAIN_BLOCKIMPORT_H
