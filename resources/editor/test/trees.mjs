// A syntax tree as one string of its named nodes and their ranges, for comparing trees.
export function treeShape(tree) {
  const out = [];
  tree.iterate({
    enter: (n) => {
      out.push(`${n.name}@${n.from}-${n.to}`);
    },
  });
  return out.join(' ');
}
