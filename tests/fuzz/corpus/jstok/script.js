D// a line comment
function f(a, b) {
  /* block
     comment */
  var re = /ab+c/gi, d = a / b / 2;
  var s = "it's \"quoted\"", t = 'line \
continued';
  let u = `template
over ${a} lines`;
  return typeof a === 'undefined' ? 0x1F : 1.5e3;
}
<!-- html-like comment
