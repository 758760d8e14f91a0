# How the source scans of tests/analysis read an include line, as the compiler finds the file:
# "name" against the including file's folder first, then the project root (an include folder);
# <name> from the root.
use strict;
use warnings;

# A path with its "." and ".." segments taken out; "" when it leaves the project root.
sub normal {
    my @out;
    for my $s (split m{/+}, shift) {
        next if $s eq "." || $s eq "";
        if ($s eq "..") { return "" unless @out; pop @out; next; }
        push @out, $s;
    }
    return join("/", @out);
}

# The file a line of $file includes, from the project root: undef for a line that is no include,
# "" for one that leaves the root, "#MACRO" for an include through a macro. $exists says whether
# a path from the root is there.
sub included {
    my ($file, $line, $exists) = @_;
    return undef unless $line =~ /^\s*#\s*include(?:_next)?\b\s*(.*)$/;
    my $rest = $1;
    my $dir = $file =~ m{^(.*)/} ? $1 : ".";
    if ($rest =~ /^"([^"]*)"/) {
        my $name = $1;
        my $here = normal("$dir/$name");
        return ($name =~ m{^\.\.?/} || ($here ne "" && $exists->($here))) ? $here : normal($name);
    }
    return normal($1) if $rest =~ /^<([^>]*)>/;
    return "#MACRO";
}

1;
