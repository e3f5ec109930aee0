#!/usr/bin/env python3
"""Writes a large synthetic notes vault, the same bytes on every run.

Usage: make_vault.py FOLDER [NOTES] [SEED]

NOTES (default 38000) markdown notes in nested folders: a title heading,
paragraphs (most of them on one line) of words drawn with Zipf-like frequencies (a core of common English
words, then a long tail of made-up words), each note coming back often to a
few topic words of its own (as real notes do, so that the notes ranked best
for a word hold it many times), second-level headings, tags, wiki
and markdown links (to other notes, to missing notes and to web pages),
highlights, lists, some code, and lines of non-ASCII text (accents,
Cyrillic, Greek, CJK, emoji). Note sizes vary from a line to several
kilobytes. The folder must not exist or be empty.
"""

import bisect
import itertools
import os
import random
import sys

COMMON = ("the of and to a in is that it for was on are as with his they at be this from have or "
          "by one had not but what all were when we there can an your which their said if do will "
          "each about how up out them then she many some so these would other into has more her two "
          "like him see time could no make than first been its who now people my made over did down "
          "only way find use may water long little very after words called just where most know get "
          "through back much before also around another came come work three word must because does "
          "part even place well such here take why things help put years different away again off "
          "went old number great tell men say small every found still between name should home big "
          "give air line set own under read last never us left end along while might next sound below "
          "saw something thought both few those always looked show large often together asked house "
          "world going want school important until form food keep children feet land side without boy "
          "once animals life enough took sometimes four head above kind began almost live page got "
          "earth need far hand high year mother light parts country father let night following picture "
          "being study second eyes soon times story boys since white days ever paper hard near "
          "sentence better best across during today others however sure means knew garden bread "
          "project meeting notes review plan draft idea chapter reading journal recipe travel budget").split()
ACCENTED = ("café naïve résumé façade über straße Ärger Öl Übung élan déjà señor año niño "
            "crème brûlée fiancée coöperate smörgåsbord").split()
OTHER_SCRIPTS = ("Привет мир", "ёлка и МИР", "Καλημέρα κόσμε", "ΟΔΥΣΣΕΥΣ", "日本語のテキスト",
                 "中文笔记", "İstanbul ve IŞIK", "GROẞE Straße", "emoji 🙂 and 🌱 here",
                 "naïve café — résumé", "price: 21 °C, 3½ cups")
SYLLABLES = ("ka ro mi ten sa vel do ra ni qu or an el is ut ex lor pen dar fim gal hob "
             "jun kel mor nax pil quo rus sib tor uv wen yar zed bri cla dro fle gri pla "
             "sto tri vor wha").split()
TAGS = ("project idea todo journal reading garden baking travel work personal health finance "
        "review draft meeting research book recipe learning archive someday").split()


def made_up_words(rng, count):
    words = set()
    while len(words) < count:
        words.add("".join(rng.choice(SYLLABLES) for _ in range(rng.randint(2, 4))))
    return sorted(words)


def zipf_weights(count, exponent=1.05):
    return list(itertools.accumulate(1.0 / (rank ** exponent) for rank in range(1, count + 1)))


class Vault:
    def __init__(self, notes, seed):
        self.rng = random.Random(seed)
        self.vocabulary = COMMON + made_up_words(self.rng, 30000)
        self.cumulative = zipf_weights(len(self.vocabulary))
        folders = ["", "journal", "projects", "ideas", "reading", "archive/2022", "archive/2023",
                   "work/meetings", "work/design", "notes café"]
        self.topics = []
        self.paths = []
        for i in range(notes):
            folder = folders[i % len(folders)]
            name = "%s %d.md" % (self.title_words(2).title(), i)
            self.paths.append(os.path.join(folder, name) if folder else name)

    def word(self):
        if self.topics and self.rng.random() < 0.05:
            return self.rng.choice(self.topics)
        r = self.rng.random() * self.cumulative[-1]
        return self.vocabulary[bisect.bisect_left(self.cumulative, r)]

    def title_words(self, n):
        return " ".join(self.word() for _ in range(n))

    def sentence(self):
        words = [self.word() for _ in range(self.rng.randint(4, 18))]
        if self.rng.random() < 0.05:
            words.insert(self.rng.randrange(len(words)), self.rng.choice(ACCENTED))
        if self.rng.random() < 0.04:
            words.insert(self.rng.randrange(len(words)), "#" + self.rng.choice(TAGS))
        if self.rng.random() < 0.03:
            words.insert(self.rng.randrange(len(words)), "==%s %s==" % (self.word(), self.word()))
        if self.rng.random() < 0.05:
            words.append("[[%s]]" % self.rng.choice(self.paths)[:-3])
        if self.rng.random() < 0.02:
            words.append("[%s](%s)" % (self.word(), self.rng.choice(self.paths).replace(" ", "%20")))
        if self.rng.random() < 0.01:
            words.append("[%s](https://example.org/%s)" % (self.word(), self.word()))
        if self.rng.random() < 0.01:
            words.append("[[Missing %s]]" % self.word())
        text = " ".join(words)
        return text[0].upper() + text[1:] + self.rng.choice(".....?!:")

    def paragraph(self):
        kind = self.rng.random()
        if kind < 0.1:
            return "\n".join("- " + self.sentence() for _ in range(self.rng.randint(2, 6)))
        if kind < 0.13:
            return "```\n%s = %d\n```" % (self.word(), self.rng.randint(0, 999))
        if kind < 0.18:
            return self.rng.choice(OTHER_SCRIPTS) + ". " + self.sentence()
        # Most paragraphs are one line, as editors write them; some are wrapped.
        wrap = 70 if self.rng.random() < 0.3 else 100000
        lines, line = [], []
        for s in (self.sentence() for _ in range(self.rng.randint(1, 7))):
            line.append(s)
            if len(" ".join(line)) > wrap:
                lines.append(" ".join(line))
                line = []
        if line:
            lines.append(" ".join(line))
        return "\n".join(lines)

    def note(self, path):
        # Topic words from the middle of the frequency ranks.
        self.topics = [self.vocabulary[int(self.rng.paretovariate(0.7) * 150) % len(self.vocabulary)]
                       for _ in range(3)]
        title = os.path.basename(path)[:-3]
        parts = ["# " + title]
        if self.rng.random() < 0.6:
            parts.append(" ".join("#" + t for t in self.rng.sample(TAGS, self.rng.randint(1, 3))))
        size = min(int(self.rng.paretovariate(1.6) * 2), 40)
        for i in range(size):
            if i and self.rng.random() < 0.25:
                parts.append("## " + self.title_words(self.rng.randint(1, 3)).capitalize())
            parts.append(self.paragraph())
        text = "\n\n".join(parts) + "\n"
        # A few notes come with Windows line ends.
        return text.replace("\n", "\r\n") if self.rng.random() < 0.05 else text

    def write(self, folder):
        for path in self.paths:
            full = os.path.join(folder, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8", newline="") as f:
                f.write(self.note(path))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    notes = int(sys.argv[2]) if len(sys.argv) > 2 else 38000
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 29
    if os.path.isdir(folder) and os.listdir(folder):
        sys.exit("%s is not empty" % folder)
    Vault(notes, seed).write(folder)


if __name__ == "__main__":
    main()
