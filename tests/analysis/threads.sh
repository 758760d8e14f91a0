#!/bin/sh
# Every thread the program starts is started through base/Threads.h (startThread), which names it
# after its kind. A source scan over the program's folders (comments and texts left out) refuses
# every other way to start one:
#   - a std::thread (or std::jthread) made from anything but startThread: a handle is declared
#     without a value (`std::thread worker;`, later assigned startThread's) or with
#     `= startThread(...)`, and is passed by reference; no temporary, no arguments, no alias, no
#     container of threads (an emplace would start one);
#   - pthread_create, thrd_create, a clone that shares the process (CLONE_THREAD), std::async,
#     QThread::create, QtConcurrent, QThreadPool, QRunnable;
#   - a QThread subclass, except the few named below, each of which names its thread through
#     nameThisThread.
#
#   threads.sh SOURCE_DIR     scans SOURCE_DIR's program folders (a seeded copy: only what is there)
set -u
src=$1
cd "$src" || exit 1

dirs=""
for d in base settings graphics model devices voice ui screens lua viewers games voicerec app tools; do
    [ -d "$d" ] && dirs="$dirs $d"
done
[ -n "$dirs" ] || { echo "threads: no program folders in $src" >&2; exit 1; }

# shellcheck disable=SC2086
find $dirs -type f \( -name '*.cpp' -o -name '*.h' \) | sort | perl -e '
use strict;
use warnings;
# QThread subclasses: the file that declares one, and the file that must name its thread.
my %subclass = ("app/MyThread.h" => "app/MyThread.cpp");   # the firmware thread
my $bad = 0;
my $files = 0;
sub refuse { my ($f, $line, $what) = @_; print STDERR "threads: $f:$line: $what\n"; $bad++; }
while (my $f = <STDIN>) {
    chomp $f;
    next if $f eq "base/Threads.h";
    open(my $fh, "<", $f) or die "threads: $f: $!\n";
    local $/;
    my $text = <$fh>;
    close $fh;
    $files++;
    # Comments and texts out, lines kept.
    $text =~ s{//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\x27(?:\\.|[^\x27\\\n])*\x27}{
        my $m = $&; $m =~ tr/\n//cd; (substr($m, 0, 1) eq "\"" ? "\"\"" : $m eq "" ? " " : $m) }gse;
    my $lineOf = sub { my $pos = shift; return 1 + (substr($text, 0, $pos) =~ tr/\n//); };
    while ($text =~ /\bstd\s*::\s*(?:j)?thread\b(?!\s*::)/g) {
        my $at = $-[0];
        my $rest = substr($text, $+[0], 200);
        next if $rest =~ /^\s*&/;                                              # a reference
        next if $rest =~ /^\s+\w+\s*(?:GUARDED_BY\s*\([^()]*\)\s*)?;/;        # a handle, no value
        next if $rest =~ /^\s+\w+\s*=\s*startThread\s*\(/;                    # made by startThread
        refuse($f, $lineOf->($at), "a std::thread made otherwise than by startThread (base/Threads.h)");
    }
    while ($text =~ /\b(pthread_create|thrd_create|CLONE_THREAD|std\s*::\s*async|QThread\s*::\s*create|QtConcurrent|QThreadPool|QRunnable)\b/g) {
        my ($at, $what) = ($-[0], $1);
        refuse($f, $lineOf->($at), "$what starts a thread outside base/Threads.h");
    }
    while ($text =~ /(?::|,)\s*(?:(?:public|protected|private|virtual)\s+)*QThread\b(?!\s*::)/g) {
        my $at = $-[0];
        next if substr($text, 0, $at) !~ /\b(?:class|struct)\b[^;{}]*$/;   # a class head only
        my $names = $subclass{$f};
        if (!defined $names) {
            refuse($f, $lineOf->($at), "a QThread subclass outside the named ones (tests/analysis/threads.sh)");
            next;
        }
        open(my $nh, "<", $names) or do { refuse($f, $lineOf->($at), "$names, which names its thread, is missing"); next; };
        my $body = do { local $/; <$nh> };
        close $nh;
        refuse($f, $lineOf->($at), "its thread is not named through nameThisThread in $names")
            unless $body =~ /\bnameThisThread\s*\(\s*ThreadKind::/;
    }
}
if ($bad) { print STDERR "threads: $bad thread start(s) outside base/Threads.h\n"; exit 1; }
print "threads: every thread of $files files starts through base/Threads.h\n";
'
