#!/bin/sh
# The folder order of the project's layers as a check of the build: a file includes only from its
# own folder's layer or the layers before it, lowest first:
#   base/  settings/  graphics/  model/  model/file/  model/runtime/  model/telemetry/  devices/
#   voice/  ui/  screens/  lua/ viewers/ games/ voicerec/ (one layer)  app/  tools/
# Inside lua/, its rooms in the same way: lua/state/ (the state's machinery), lua/libs/ (the
# libraries applications call), lua/screens/ (the applications' screens); a file of lua/ outside
# them is refused.
# Every include form is read as the compiler finds it: "folder/..." and <folder/...> from the
# project root (an include folder), "../folder/..." and "name.h" against the including file's
# folder first. An include through a macro (`#include SOME_HEADER`) is refused: the order cannot
# be read from it.
# An include that crosses the order fails unless tests/analysis/layers.knots names it (a knot of the
# design, with its reason). A knot that no longer exists fails too, so the list stays true.
#
#   layers.sh SOURCE_DIR              the program's folders
#   layers.sh SOURCE_DIR --partial    a seeded copy: only the files there, unused knots not asked
set -u
src=$1
partial=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
knots=$here/layers.knots
cd "$src" || exit 1

dirs=""
for d in base settings graphics model devices voice ui screens lua viewers games voicerec app tools; do
    [ -d "$d" ] && dirs="$dirs $d"
done
[ -n "$dirs" ] || { echo "layers: no program folders in $src" >&2; exit 1; }

# shellcheck disable=SC2086
find $dirs -type f \( -name '*.cpp' -o -name '*.h' \) | sort | KNOTS="$knots" PARTIAL="$partial" perl -I"$here" -e '
use strict;
use warnings;
require "includes.pl";
sub rank {
    my $p = shift;
    return 0 if $p =~ m{^base/};
    return 1 if $p =~ m{^settings/};
    return 2 if $p =~ m{^graphics/};
    return 4 if $p =~ m{^model/file/};
    return 5 if $p =~ m{^model/runtime/};
    return 6 if $p =~ m{^model/telemetry/};
    return 3 if $p =~ m{^model/};
    return 7 if $p =~ m{^devices/};
    return 8 if $p =~ m{^voice/};
    return 9 if $p =~ m{^ui/};
    return 10 if $p =~ m{^screens/};
    return 11 if $p =~ m{^(lua|viewers|games|voicerec)/};
    return 12 if $p =~ m{^app/};
    return 13 if $p =~ m{^tools/};
    return -1;
}
sub room {
    my $p = shift;
    return 0 if $p =~ m{^lua/state/};
    return 1 if $p =~ m{^lua/libs/};
    return 2 if $p =~ m{^lua/screens/};
    return -1;
}
# A knot: "FROM-PATTERN TO-PATTERN  reason"; the patterns are anchored regular expressions.
my (@from, @to, @used, @text);
open(my $kh, "<", $ENV{KNOTS}) or die "layers: $ENV{KNOTS}: $!\n";
while (my $line = <$kh>) {
    next if $line =~ /^\s*(#|$)/;
    my @f = split /\s+/, $line;
    push @from, qr/^$f[0]$/; push @to, qr/^$f[1]$/; push @used, 0; push @text, "$f[0] $f[1]";
}
close $kh;
my $bad = 0;
while (my $file = <STDIN>) {
    chomp $file;
    if ($file =~ m{^lua/} && room($file) < 0) {
        print STDERR "layers: $file lies in none of the rooms of lua/ (state, libs, screens)\n";
        $bad++;
    }
    open(my $fh, "<", $file) or die "layers: $file: $!\n";
    my $n = 0;
    while (my $line = <$fh>) {
        $n++;
        my $inc = included($file, $line, sub { -e $_[0] });
        next unless defined $inc;
        if ($inc eq "#MACRO") {
            my ($rest) = $line =~ /include(?:_next)?\b\s*(.*?)\s*$/;
            print STDERR "layers: $file:$n: an include through a macro ($rest): write the header name\n";
            $bad++;
            next;
        }
        next if $inc eq "";
        my ($a, $b) = (rank($file), rank($inc));
        my $later = $b >= 0 && $b > $a;
        $later = room($inc) > room($file) if !$later && $file =~ m{^lua/} && $inc =~ m{^lua/};
        next unless $later;
        my $known = 0;
        for my $k (0 .. $#from) {
            if ($file =~ $from[$k] && $inc =~ $to[$k]) { $used[$k]++; $known = 1; last; }
        }
        next if $known;
        print STDERR "layers: $file includes $inc, which comes after it in the folder order\n";
        $bad++;
    }
    close $fh;
}
if ($ENV{PARTIAL} ne "--partial") {
    for my $k (0 .. $#from) {
        next if $used[$k];
        print STDERR "layers: the knot \"$text[$k]\" matches no include: remove it\n";
        $bad++;
    }
}
if ($bad) { print STDERR "layers: $bad problem(s)\n"; exit 1; }
print "layers: the folder order holds (" . scalar(@from) . " knots)\n";
'
